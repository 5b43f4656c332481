// The launcher's side of the contract with the site's pages. The main window
// injects this script into the top frame of every page at document start,
// after the shell's page-API scripts and before the page's own scripts, so
// the document element, head and body may not exist yet when it runs.
//
// It marks the document for the site's style sheets, turns download elements
// and sign-in links into page commands, completes a sign-in on the allow page,
// and draws the downloads badge, the library list and the settings block where
// the site provides their places. Everything that comes from a page or a
// download record is set as text, never parsed as markup.
(function () {
  'use strict';

  // A second injection into the same page must not add a second click
  // handler, badge or timer.
  if (window.__MERVAK_APP__) return;
  window.__MERVAK_APP__ = true;

  var BEKLEYEN = 'mervak:bekleyen'; // download id waiting for a session
  var DONUS = 'mervak:donus'; // where to return after the sign-in
  var KITAPLIK = '/kitaplik';
  var ANA_SAYFA = '/';
  var GIRIS_YOLLARI = ['/giris', '/kayit'];

  var ISARET_ARALIGI = 4;
  var ISARET_SURESI = 5000;
  var LISTE_ARALIGI = 1000;
  var ROZET_ARALIGI = 4000;
  var TOST_SURESI = 4000;
  var KARSILAMA_BEKLEMESI = 600;

  var BIRIMLER = ['B', 'KB', 'MB', 'GB', 'TB'];

  var STIL = [
    ['html[data-mervak-app] [data-browser-only]', 'display:none !important'],
    ['html[data-mervak-app] [data-app-only]', 'display:revert'],
    ['.kx-fab', 'position:fixed;right:20px;bottom:84px;z-index:99998;display:none;align-items:center;gap:8px;' +
      'padding:.6rem 1rem;border-radius:999px;border:1px solid rgba(255,255,255,.14);background:#12141A;' +
      'color:#EEF0F5;font:600 13px/1 system-ui,sans-serif;cursor:pointer;box-shadow:0 18px 40px -18px rgba(0,0,0,.9)'],
    ['.kx-fab.is-on', 'display:flex'],
    ['.kx-fab:hover', 'background:#1a1d25'],
    ['.kx-fab__n', 'display:inline-grid;place-items:center;min-width:18px;height:18px;padding:0 5px;border-radius:9px;' +
      'background:#2FDFA0;color:#04110C;font-size:11px;font-weight:800'],
    ['.kx-item', 'padding:14px;border-radius:12px;background:rgba(255,255,255,.05);' +
      'border:1px solid rgba(255,255,255,.08);margin-bottom:10px'],
    ['.kx-item__t', 'font-weight:650;font-size:14px;margin-bottom:3px'],
    ['.kx-item__m', 'font-size:12px;color:#8b93a5'],
    ['.kx-bar', 'height:6px;border-radius:3px;background:rgba(255,255,255,.1);overflow:hidden;margin-top:10px'],
    ['.kx-bar>i', 'display:block;height:100%;background:linear-gradient(90deg,#2FDFA0,#17B7D6);transition:width .4s'],
    ['.kx-row', 'display:flex;gap:8px;margin-top:10px;flex-wrap:wrap'],
    ['.kx-btn', 'padding:.4rem .8rem;border-radius:8px;border:1px solid rgba(255,255,255,.14);' +
      'background:rgba(255,255,255,.05);color:inherit;font:600 12px/1 system-ui,sans-serif;cursor:pointer'],
    ['.kx-btn:hover', 'background:rgba(255,255,255,.1)'],
    ['.kx-btn--danger', 'color:#FF6B6B;border-color:rgba(255,107,107,.3)'],
    ['.kx-empty', 'color:#6C7486;text-align:center;padding:48px 20px;font-size:13px'],
    ['.kx-toast', 'position:fixed;left:50%;bottom:20px;transform:translateX(-50%);z-index:99999;padding:.7rem 1.1rem;' +
      'border-radius:10px;background:#12141A;color:#EEF0F5;border:1px solid rgba(255,255,255,.14);' +
      'font:13px system-ui,sans-serif'],
    ['.kx-toast.is-error', 'border-color:rgba(255,107,107,.5);color:#FFC9C9'],
  ].map(function (kural) { return kural[0] + '{' + kural[1] + '}'; }).join('');

  var girisSuruyor = false; // at most one sign-in start per page
  var rozet = null;
  var rozetSayisi = null;

  // ---- Commands and shell services -------------------------------------

  // The shell's internal interface first; the global page API's core invoke
  // when only that exists; with neither there is no channel at all.
  function invoke(komut, argumanlar) {
    var args = argumanlar || {};
    try {
      var internals = window.__MERVAK_INTERNALS__;
      if (internals && typeof internals.invoke === 'function') return Promise.resolve(internals.invoke(komut, args));
      var api = window.__MERVAK__;
      if (api && api.core && typeof api.core.invoke === 'function') return Promise.resolve(api.core.invoke(komut, args));
    } catch (hata) {
      return Promise.reject(hata);
    }
    return Promise.reject({ code: 'no_bridge', message: 'Uygulama köprüsü bulunamadı.' });
  }

  function sayfaApisi(uye) {
    var api = window.__MERVAK__;
    return api ? api[uye] : undefined;
  }

  function git(adres) {
    window.location.href = adres;
  }

  function hicbirSey() {}

  // ---- Session storage: every access on its own; a failure is no value ----

  function oku(anahtar) {
    try { return window.sessionStorage.getItem(anahtar); } catch (e) { return null; }
  }

  function yaz(anahtar, deger) {
    try { window.sessionStorage.setItem(anahtar, deger); } catch (e) { /* the sign-in loses this value */ }
  }

  function sil(anahtar) {
    try { window.sessionStorage.removeItem(anahtar); } catch (e) { /* nothing to keep */ }
  }

  // ---- Small helpers ------------------------------------------------------

  // The page's own integer parse: leading white space, an optional sign,
  // digits up to the first non-digit. Only a whole number above 0 is an id.
  function pozitifTamSayi(deger) {
    var sayi = parseInt(deger, 10);
    return Number.isInteger(sayi) && sayi > 0 ? sayi : null;
  }

  function ondalik(sayi) {
    return sayi.toFixed(1).replace('.', ',');
  }

  function bayt(deger) {
    if (!deger) return '0 B';
    var birim = 0;
    while (birim < BIRIMLER.length - 1 && Math.pow(1024, birim + 1) <= deger) birim++;
    var olcek = deger / Math.pow(1024, birim);
    return (birim === 0 ? olcek.toFixed(0) : ondalik(olcek)) + ' ' + BIRIMLER[birim];
  }

  function sure(saniye) {
    if (saniye === undefined || saniye === null) return '\u2014';
    if (saniye < 60) return saniye + ' sn';
    if (saniye < 3600) return Math.round(saniye / 60) + ' dk';
    return ondalik(saniye / 3600) + ' sa';
  }

  function blok(sinif, metin) {
    var el = document.createElement('div');
    el.className = sinif;
    if (metin !== undefined) el.textContent = metin;
    return el;
  }

  function dugme(metin, sinif, tiklayinca) {
    var el = document.createElement('button');
    el.type = 'button';
    el.className = sinif;
    el.textContent = metin;
    el.addEventListener('click', tiklayinca);
    return el;
  }

  // The container of the download list marks the library page.
  function kitaplikMi() {
    return document.querySelector('[data-app-downloads]') !== null;
  }

  // ---- Marking the document -------------------------------------------

  function isaretle() {
    var kok = document.documentElement;
    if (!kok) return false;
    kok.setAttribute('data-mervak-app', '1');
    return true;
  }

  // Marking as early as possible keeps the site's launcher-only parts from
  // flashing; before the parser has made the document element, keep trying.
  function erkenIsaretle() {
    if (isaretle()) return;
    var deneme = setInterval(function () {
      if (isaretle()) clearInterval(deneme);
    }, ISARET_ARALIGI);
    setTimeout(function () { clearInterval(deneme); }, ISARET_SURESI);
    document.addEventListener('readystatechange', isaretle);
  }

  // ---- Toasts and errors -------------------------------------------------

  function bildir(mesaj, tur) {
    var kind = tur || 'info';
    if (typeof window.mervakToast === 'function') {
      // A fault in the site's function must not stop the step that toasted.
      try { window.mervakToast(mesaj, kind); } catch (hata) { console.error('[MERVAK]', hata); }
      return;
    }
    var govde = document.body;
    if (!govde) return;
    var tost = blok(kind === 'error' ? 'kx-toast is-error' : 'kx-toast', mesaj);
    govde.appendChild(tost);
    setTimeout(function () { tost.remove(); }, TOST_SURESI);
  }

  // Command errors are objects with a message; refusals by the shell are
  // plain texts; anything else is shown as its JSON or plain text form.
  function hataMetni(hata) {
    if (hata !== null && typeof hata === 'object' && typeof hata.message === 'string' && hata.message !== '') {
      return hata.message;
    }
    if (typeof hata === 'string') return hata;
    if (hata === undefined || hata === null) return '';
    try {
      var json = JSON.stringify(hata);
      if (typeof json === 'string') return json;
    } catch (e) { /* not writable as JSON */ }
    try { return String(hata); } catch (e) { return ''; }
  }

  function hataGoster(hata) {
    bildir(hataMetni(hata) || 'İşlem tamamlanamadı.', 'error');
    console.error('[MERVAK]', hata);
  }

  // ---- Downloads and sign-in ----------------------------------------------

  function indir(id) {
    bildir('İndirme başlatılıyor…', 'info');
    invoke('start_download', { downloadId: id }).then(function () {
      bildir('İndirme başladı.', 'success');
      yenile();
      if (kitaplikMi()) cizKitaplik();
    }, function (hata) {
      if (hata && hata.code === 'unauthorized') {
        // Started again on the allow page once the sign-in has completed.
        yaz(BEKLEYEN, String(id));
        bildir('Hesabını uygulamaya bağlamak için bir adım kaldı…', 'info');
        girisBaslat();
        return;
      }
      hataGoster(hata);
    });
  }

  function girisBaslat() {
    if (girisSuruyor) return;
    girisSuruyor = true;
    invoke('begin_login').then(function (adres) {
      // The flag stays set: the page is being left.
      yaz(DONUS, window.location.pathname + window.location.search);
      git(adres);
    }, function (hata) {
      girisSuruyor = false;
      hataGoster(hata);
    });
  }

  // The remembered path as an address on this page's own origin: a path such
  // as "//host/x" would otherwise lead the window off the site.
  function donusAdresi(yol) {
    try {
      var adres = new URL(yol, window.location.href);
      if (adres.origin === window.location.origin) return adres.href;
    } catch (e) { /* not an address */ }
    return ANA_SAYFA;
  }

  function girisTamamla() {
    var izin = document.querySelector('[data-app-auth-code]');
    if (!izin) return;
    invoke('complete_login', {
      code: izin.getAttribute('data-app-auth-code'),
      authState: izin.getAttribute('data-app-auth-state'),
    }).then(function (kullanici) {
      bildir('Hoş geldin, ' + (kullanici.display_name || kullanici.username), 'success');
      var bekleyen = oku(BEKLEYEN);
      sil(BEKLEYEN);
      var donus = donusAdresi(oku(DONUS) || ANA_SAYFA);
      sil(DONUS);
      var id = bekleyen === null ? null : pozitifTamSayi(bekleyen);
      if (id !== null) {
        invoke('start_download', { downloadId: id }).then(function () {
          bildir('İndirme başladı.', 'success');
          git(KITAPLIK);
        }, function (hata) {
          hataGoster(hata);
          git(donus);
        });
        return;
      }
      setTimeout(function () { git(donus); }, KARSILAMA_BEKLEMESI);
    }, hataGoster);
  }

  // ---- Clicks -----------------------------------------------------------

  function durdur(olay) {
    olay.preventDefault();
    olay.stopImmediatePropagation();
  }

  function girisBaglantisiMi(baglanti) {
    var adres;
    try {
      adres = new URL(baglanti.getAttribute('href'), window.location.href);
    } catch (e) {
      return false;
    }
    return GIRIS_YOLLARI.indexOf(adres.pathname) >= 0;
  }

  function tiklama(olay) {
    var hedef = olay.target;
    if (!hedef || typeof hedef.closest !== 'function') return;
    var indirme = hedef.closest('[data-app-download]');
    var id = indirme ? pozitifTamSayi(indirme.getAttribute('data-app-download')) : null;
    if (id !== null) {
      durdur(olay);
      indir(id);
      return;
    }
    var baglanti = hedef.closest('a[href]');
    if (baglanti && girisBaglantisiMi(baglanti)) {
      durdur(olay);
      girisBaslat();
    }
  }

  // ---- Badge and library list --------------------------------------------

  function rozetKur() {
    if (rozet || !document.body) return;
    rozet = document.createElement('button');
    rozet.type = 'button';
    rozet.className = 'kx-fab';
    var etiket = document.createElement('span');
    etiket.textContent = 'İndirmeler';
    rozetSayisi = document.createElement('span');
    rozetSayisi.className = 'kx-fab__n';
    rozetSayisi.textContent = '0';
    rozet.appendChild(etiket);
    rozet.appendChild(rozetSayisi);
    rozet.addEventListener('click', function () { git(KITAPLIK); });
    document.body.appendChild(rozet);
  }

  function yenile() {
    invoke('downloads').then(function (kayitlar) {
      var suren = kayitlar.filter(function (kayit) { return kayit.finished === false; }).length;
      if (!rozet) return;
      rozet.classList.toggle('is-on', suren > 0 && !kitaplikMi());
      rozetSayisi.textContent = String(suren);
    }).catch(hicbirSey);
  }

  function ozet(kayit) {
    if (kayit.finished) return 'Tamamlandı · ' + bayt(kayit.total_bytes);
    return [
      kayit.state,
      bayt(kayit.progress_bytes) + ' / ' + bayt(kayit.total_bytes),
      ondalik(Number(kayit.download_mbps) || 0) + ' MB/sn',
      'kalan ' + sure(kayit.eta_seconds),
    ].join(' · ');
  }

  function klasoruAc(id) {
    invoke('reveal_download', { id: id }).then(function (yol) {
      var opener = sayfaApisi('opener');
      if (!opener || typeof opener.revealItemInDir !== 'function') return;
      // The file manager's own failure is not the user's business here.
      Promise.resolve().then(function () { return opener.revealItemInDir(yol); }).catch(hicbirSey);
    }, hataGoster);
  }

  function durumDegistir(komut, id) {
    invoke(komut, { id: id }).then(function () { cizKitaplik(); }, hataGoster);
  }

  function kaldir(id) {
    // Removing from the list never deletes the game's files.
    invoke('remove_download', { id: id, deleteFiles: false }).then(function () {
      cizKitaplik();
      yenile();
    }, hataGoster);
  }

  function satir(kayit) {
    var satirBlok = blok('kx-item');
    satirBlok.appendChild(blok('kx-item__t', kayit.title));
    satirBlok.appendChild(blok('kx-item__m', ozet(kayit)));
    var cubuk = blok('kx-bar');
    var dolu = document.createElement('i');
    dolu.style.width = Math.min(100, kayit.percent) + '%';
    cubuk.appendChild(dolu);
    satirBlok.appendChild(cubuk);

    var dugmeler = blok('kx-row');
    if (kayit.finished) {
      dugmeler.appendChild(dugme('Klasörü aç', 'kx-btn', function () { klasoruAc(kayit.id); }));
    } else if (kayit.state === 'duraklatıldı') {
      dugmeler.appendChild(dugme('Devam et', 'kx-btn', function () { durumDegistir('resume_download', kayit.id); }));
    } else {
      dugmeler.appendChild(dugme('Duraklat', 'kx-btn', function () { durumDegistir('pause_download', kayit.id); }));
    }
    dugmeler.appendChild(dugme('Listeden kaldır', 'kx-btn kx-btn--danger', function () { kaldir(kayit.id); }));
    satirBlok.appendChild(dugmeler);

    if (kayit.error) {
      var hata = blok('kx-item__m', kayit.error);
      hata.style.color = '#FF6B6B';
      hata.style.marginTop = '8px';
      satirBlok.appendChild(hata);
    }
    return satirBlok;
  }

  // Each drawing replaces the content only when its own answer arrives, so
  // the last answer to arrive wins.
  function cizKitaplik() {
    var kap = document.querySelector('[data-app-downloads]');
    if (!kap) return;
    invoke('downloads').then(function (kayitlar) {
      kap.textContent = '';
      if (kayitlar.length === 0) {
        kap.appendChild(blok('kx-empty', 'Henüz indirme yok. Bir oyun sayfasında "Oyunu indir"e bas.'));
        return;
      }
      kayitlar.forEach(function (kayit) { kap.appendChild(satir(kayit)); });
    }, function (hata) {
      kap.textContent = '';
      var mesaj = hata !== null && typeof hata === 'object' && typeof hata.message === 'string' && hata.message !== ''
        ? hata.message : 'İndirmeler okunamadı.';
      kap.appendChild(blok('kx-empty', mesaj));
    });
  }

  // ---- Settings block ------------------------------------------------------

  function klasorSec(klasor) {
    var dialog = sayfaApisi('dialog');
    if (!dialog || typeof dialog.open !== 'function') return;
    Promise.resolve(dialog.open({ title: 'İndirme klasörü', directory: true, multiple: false })).then(function (yol) {
      if (typeof yol !== 'string') return; // the dialog was cancelled
      return invoke('set_download_dir', { dir: yol }).then(function (kayitli) {
        klasor.textContent = kayitli;
        bildir('İndirme klasörü değişti.', 'success');
      });
    }).catch(hataGoster);
  }

  function cikisYap(olay) {
    olay.preventDefault();
    invoke('logout').then(function () { git(ANA_SAYFA); }, hataGoster);
  }

  // The folder element enables the whole block: without it neither the
  // folder button nor the sign-out element is wired.
  function kurAyarlar() {
    var klasor = document.querySelector('[data-app-folder]');
    if (!klasor) return;
    invoke('status').then(function (durum) { klasor.textContent = durum.download_dir; }).catch(hicbirSey);
    var sec = document.querySelector('[data-app-pick-folder]');
    if (sec) sec.addEventListener('click', function () { klasorSec(klasor); });
    var cikis = document.querySelector('[data-app-logout]');
    if (cikis) cikis.addEventListener('click', cikisYap);
  }

  // ---- Ready step --------------------------------------------------------

  function stilEkle() {
    if (!document.head || document.getElementById('kx-stil')) return;
    var stil = document.createElement('style');
    stil.id = 'kx-stil';
    stil.textContent = STIL;
    document.head.appendChild(stil);
  }

  function yenilemeyiBaslat() {
    var zamanlayici;
    if (kitaplikMi()) {
      cizKitaplik();
      zamanlayici = setInterval(function () {
        cizKitaplik();
        yenile();
      }, LISTE_ARALIGI);
    } else {
      zamanlayici = setInterval(yenile, ROZET_ARALIGI);
    }
    window.addEventListener('beforeunload', function () { clearInterval(zamanlayici); });
  }

  function hazir() {
    isaretle();
    stilEkle();
    girisTamamla();
    rozetKur();
    kurAyarlar();
    yenile();
    yenilemeyiBaslat();
  }

  // ---- Start --------------------------------------------------------------

  erkenIsaretle();
  // Capture phase on the document, installed before any of the page's own
  // listeners, so a handled click reaches none of them.
  document.addEventListener('click', tiklama, true);
  window.mervakAppLogin = function () { girisBaslat(); };
  window.mervakAppDownload = function (id) { indir(id); };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', hazir);
  } else {
    hazir();
  }
})();
