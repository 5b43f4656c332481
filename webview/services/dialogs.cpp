/*
 * Runs the "dialog" service: each command reads and checks its arguments, then posts the work to
 * the main thread, where GTK builds a file chooser or a message box modal over the calling window.
 * Each dialog's signal carries its own heap copy of the call, which the response handler resolves
 * before it releases the dialog. File choosers answer with a path, a list of paths or null;
 * message boxes answer with a boolean.
 */
#include "webview/services/dialogs.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "webview/page_api.h"

namespace mervak::webview {
namespace {

using nlohmann::json;

// The calling window, as the parent of its dialog; main thread only.
GtkWindow* parent_of(const Call& call) {
    // When no window has the call's label, the dialog opens without a parent and so is modal to
    // nothing.
    const auto window = call.app().window(call.window_label());
    return window ? window->native_window() : nullptr;
}

// Connects a dialog's signal to a handler that answers the call; the
// handler's data is a copy of the call, kept while the signal is connected.
void answer_on(gpointer dialog, const char* signal, const Call& call, GCallback handler) {
    g_signal_connect_data(
        dialog, signal, handler, new Call(call),
        [](gpointer data, GClosure*) { delete static_cast<Call*>(data); }, GConnectFlags{});
}

// Takes ownership of a GLib-allocated name: copies it, then frees it, so that each list entry is
// freed here and only the list itself at g_slist_free.
std::string take_filename(gchar* name) {
    std::string text = name;
    g_free(name);
    return text;
}

// The answer stays null unless the chooser was accepted. With multiple selection it is always a
// list, e.g. ["/a/x", "/a/y"] for two picks; otherwise it is one path.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    const Call& call = *static_cast<Call*>(data);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    json chosen = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gtk_file_chooser_get_select_multiple(chooser)) {
            chosen = json::array();
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* n = names; n != nullptr; n = n->next) {
                chosen.push_back(take_filename(static_cast<gchar*>(n->data)));
            }
            g_slist_free(names);
        } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = take_filename(name);
        }
    }
    // `call` lives in the closure data, which goes once the dialog is finalized, so it must be
    // resolved before the unref below.
    call.resolve(std::move(chosen));
    // Drops the reference taken by gtk_file_chooser_native_new, the only one this code holds.
    g_object_unref(dialog);
}

// Starts a file chooser on the main thread; its response answers the call.
void show_chooser(const Call& call, GtkFileChooserAction action, const std::optional<std::string>& title,
                  bool multiple, const std::optional<std::string>& default_path) {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(title ? title->c_str() : nullptr,
                                                               parent_of(call), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    // A save chooser takes a single name, so multiple selection is set only for open and folder
    // actions.
    if (action != GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_select_multiple(chooser, multiple);
    } else {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    if (default_path) {
        std::error_code ec;
        const std::filesystem::path path(*default_path);
        // Example: saving with "/home/u/notes.txt" opens in "/home/u" with the name "notes.txt"
        // filled in. A directory, or any path for an open action, becomes the folder as given. A
        // failed directory check counts as a file.
        if (std::filesystem::is_directory(path, ec) || action != GTK_FILE_CHOOSER_ACTION_SAVE) {
            gtk_file_chooser_set_current_folder(chooser, path.c_str());
        } else {
            gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
        }
    }
    // Connected before show, so no response can come unanswered.
    answer_on(native, "response", call, G_CALLBACK(on_chooser_response));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// An absent or unknown kind gives an info box.
GtkMessageType message_type(const std::optional<std::string>& kind) {
    if (kind == "warning") {
        return GTK_MESSAGE_WARNING;
    }
    if (kind == "error") {
        return GTK_MESSAGE_ERROR;
    }
    return GTK_MESSAGE_INFO;
}

// Any other value gives a lone OK button.
GtkButtonsType buttons_type(const std::string& buttons) {
    if (buttons == "ok_cancel") {
        return GTK_BUTTONS_OK_CANCEL;
    }
    if (buttons == "yes_no") {
        return GTK_BUTTONS_YES_NO;
    }
    return GTK_BUTTONS_OK;
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    // Cancel, No and closing the window all count as false.
    static_cast<Call*>(data)->resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(const Call& call, const std::string& message, const std::optional<std::string>& title,
                  const std::optional<std::string>& kind, const std::string& buttons) {
    // The "%s" format keeps a '%' in the message from being read as a conversion.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent_of(call), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(kind), buttons_type(buttons), "%s", message.c_str());
    if (title) {
        gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    }
    answer_on(dialog, "response", call, G_CALLBACK(on_message_response));
    // A dialog that goes with its window without an answer counts as
    // cancelled; after a response this answer is ignored.
    answer_on(dialog, "destroy", call,
              G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Call*>(data)->resolve(false); }));
    gtk_widget_show(dialog);
}

}  // namespace

Service dialog_service() {
    Service service{"dialog", {}, {}, {}, {}};
    // Arguments are read first; any reading failure refuses the call with the reader's error
    // before a dialog is shown.
    service.commands.add("open", [](Call call) {
        ArgReader args(call);
        auto title = args.optional_text("title");
        auto directory = args.boolean("directory");
        auto multiple = args.boolean("multiple");
        auto default_path = args.optional_text("defaultPath");
        if (!args.ok()) {
            return call.refuse(args.error());
        }
        const auto action = *directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        // The lambda holds its own copy of the call, so the answer can still be given after this
        // handler returns.
        call.app().run_on_main([call, action, title, multiple = *multiple, default_path] {
            show_chooser(call, action, title, multiple, default_path);
        });
    });
    service.commands.add("save", [](Call call) {
        ArgReader args(call);
        auto title = args.optional_text("title");
        auto default_path = args.optional_text("defaultPath");
        if (!args.ok()) {
            return call.refuse(args.error());
        }
        call.app().run_on_main([call, title, default_path] {
            // A save chooser always picks a single file.
            show_chooser(call, GTK_FILE_CHOOSER_ACTION_SAVE, title, false, default_path);
        });
    });
    service.commands.add("message", [](Call call) {
        ArgReader args(call);
        auto message = args.text("message");
        auto title = args.optional_text("title");
        auto kind = args.optional_text("kind");
        auto buttons = args.text("buttons");
        if (!args.ok()) {
            return call.refuse(args.error());
        }
        call.app().run_on_main([call, message = *message, title, kind, buttons = *buttons] {
            show_message(call, message, title, kind, buttons);
        });
    });
    return service;
}

// Adds `dialog` to the global page API.
std::string_view dialog_page_api_script() {
    return page_script("dialog_api.js");
}

}  // namespace mervak::webview
