/*
 * Holds the whole status page, with its style and script, as one constant text and hands out
 * copies stamped with a nonce. In the browser the script takes the token from the page's own
 * address and sends it back with every request for etat.json. Each answer goes through one
 * function that spreads it over the clock, the labels, the flagged inputs, the disk times and the
 * track meters. The next request is scheduled only after the last has ended, so requests do not
 * overlap.
 */
#include "status/StatusPage.h"

namespace orv::status
{
namespace
{
// Every text of the state goes in through textContent, never as markup. The state is polled
// four times a second; past 2 s without an answer the page says the link is lost.
const char* const page = R"PAGE(<!doctype html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<meta name="color-scheme" content="dark light">
<title>ORVO RAVELO</title>
<style nonce="@NONCE@">
:root { --bg:#141619; --fg:#e8e8e8; --dim:#8f959c; --card:#1f2226; --line:#30343a;
        --rec:#e5322d; --play:#2fa84f; --stop:#5c636b; --warn:#f0a020; --meter:#2fa84f; }
@media (prefers-color-scheme: light) {
  :root { --bg:#f3f3f1; --fg:#15171a; --dim:#5b6168; --card:#ffffff; --line:#d5d7da;
          --rec:#d0201b; --play:#1e8a3c; --stop:#6b727a; --warn:#b86e00; --meter:#1e8a3c; }
}
* { box-sizing: border-box; }
html, body { margin:0; background:var(--bg); color:var(--fg);
  font-family: "DejaVu Sans", system-ui, sans-serif; }
main { max-width:720px; margin:0 auto; padding:10px; }
#etat { font-weight:800; text-align:center; color:#fff; border-radius:10px; padding:10px 4px;
  font-size:clamp(22px, 8vw, 64px); letter-spacing:0.02em; background:var(--stop); overflow-wrap:anywhere; }
#etat.enregistrement { background:var(--rec); }
#etat.lecture { background:var(--play); }
#horloge { font-family:"DejaVu Sans Mono", ui-monospace, monospace; font-variant-numeric:tabular-nums;
  font-size:clamp(44px, 17vw, 120px); text-align:center; font-weight:700; margin:4px 0 2px; }
#lien { text-align:center; color:var(--warn); font-weight:700; min-height:1.2em; }
#bandeau { background:var(--warn); color:#000; border-radius:8px; padding:8px; font-weight:700; margin:6px 0; }
#bandeau:empty { display:none; }
dl { display:grid; grid-template-columns:auto minmax(0, 1fr); gap:4px 10px; margin:8px 0; background:var(--card);
  border:1px solid var(--line); border-radius:8px; padding:8px 10px; font-size:16px; }
dt { color:var(--dim); overflow-wrap:anywhere; min-width:0; }
#destinations { grid-template-columns:minmax(0, 1fr) auto; }
#destinations dd { white-space:nowrap; overflow-wrap:normal; text-align:right; }
dd { margin:0; overflow-wrap:anywhere; font-weight:600; }
.alerte { color:var(--rec); }
.eteint { color:var(--dim); }
h2 { font-size:14px; color:var(--dim); font-weight:600; margin:12px 0 4px; text-transform:uppercase; }
#pistes { display:grid; grid-template-columns:repeat(auto-fill, minmax(84px, 1fr)); gap:3px; }
.piste { background:var(--card); border:1px solid var(--line); border-radius:4px; padding:2px 4px; font-size:11px; }
.piste .nom { white-space:nowrap; overflow:hidden; text-overflow:ellipsis; display:block; }
.piste .barre { height:5px; background:var(--line); border-radius:2px; overflow:hidden; margin-top:2px; }
.piste .niveau { height:100%; width:0; background:var(--meter); }
.piste.sature .niveau { background:var(--rec); }
.piste.signalee { border-color:var(--warn); box-shadow:inset 0 0 0 1px var(--warn); }
</style>
</head>
<body>
<main>
<div id="etat">…</div>
<div id="horloge">--:--:--</div>
<div id="lien"></div>
<div id="bandeau"></div>
<dl>
<dt>Tournée</dt><dd id="tournee"></dd>
<dt>Date</dt><dd id="date"></dd>
<dt>Prise</dt><dd id="prise"></dd>
<dt>Titre</dt><dd id="titre"></dd>
<dt>Suivant</dt><dd id="suivant"></dd>
<dt>Marqueurs</dt><dd id="marqueurs"></dd>
<dt>Perdu</dt><dd id="perdu"></dd>
<dt>Console</dt><dd id="console"></dd>
<dt>Entrées</dt><dd id="entrees"></dd>
</dl>
<h2>Temps disque restant</h2>
<dl id="destinations"></dl>
<h2>Pistes armées</h2>
<div id="pistes"></div>
</main>
<script nonce="@NONCE@">
"use strict";
(function () {
  const token = new URLSearchParams(location.search).get("t") || "";
  const $ = (id) => document.getElementById(id);
  const states = { enregistrement: "ENREGISTREMENT", arret: "ARRÊT", lecture: "LECTURE" };
  const consoles = ["aucune", "recherche…", "liée", "perdue"];
  const faults = { silence: "plus de signal", fige: "signal figé", saturation: "saturation répétée" };
  let lastAnswer = 0;

  function text(id, value) { const e = $(id); if (e.textContent !== value) e.textContent = value; }
  function two(n) { return (n < 10 ? "0" : "") + n; }
  function clock(seconds) {
    if (typeof seconds !== "number" || !(seconds >= 0)) return "--:--:--";
    const s = Math.floor(seconds);
    return two(Math.floor(s / 3600)) + ":" + two(Math.floor(s / 60) % 60) + ":" + two(s % 60);
  }
  function left(seconds) {
    if (typeof seconds !== "number") return "inconnu";
    const m = Math.floor(seconds / 60);
    return Math.floor(m / 60) + " h " + two(m % 60);
  }

  function destinations(list) {
    const box = $("destinations");
    while (box.children.length > list.length * 2) box.lastChild.remove();
    while (box.children.length < list.length * 2) box.appendChild(document.createElement(box.children.length % 2 ? "dd" : "dt"));
    list.forEach((d, i) => {
      const name = box.children[2 * i], value = box.children[2 * i + 1];
      if (name.textContent !== d.nom) name.textContent = d.nom;
      const v = left(d.secondesRestantes);
      if (value.textContent !== v) value.textContent = v;
    });
  }

  function tracks(list, flagged) {
    const box = $("pistes");
    while (box.children.length > list.length) box.lastChild.remove();
    while (box.children.length < list.length) {
      const cell = document.createElement("div");
      cell.className = "piste";
      const name = document.createElement("span");
      name.className = "nom";
      const bar = document.createElement("div");
      bar.className = "barre";
      const level = document.createElement("div");
      level.className = "niveau";
      bar.appendChild(level);
      cell.append(name, bar);
      box.appendChild(cell);
    }
    list.forEach((t, i) => {
      const cell = box.children[i];
      const label = t.n + " " + t.nom;
      const name = cell.firstChild;
      if (name.textContent !== label) { name.textContent = label; cell.title = label; }
      const fill = Math.max(0, Math.min(100, (t.crete + 60) * 100 / 60));
      cell.lastChild.firstChild.style.width = fill.toFixed(0) + "%";
      cell.classList.toggle("sature", t.sature === true);
      cell.classList.toggle("signalee", flagged.has(t.n));
    });
  }

  // One line per flagged input and fault, or why there is none.
  function inputs(list, watched) {
    const box = $("entrees");
    const lines = list.map((f) => f.n + " « " + f.nom + " » : " + (faults[f.type] || f.type)
                                  + (typeof f.depuis === "number" ? " depuis " + clock(f.depuis) : ""));
    if (!lines.length) lines.push(watched ? "aucune signalée" : "surveillance désactivée");
    while (box.children.length > lines.length) box.lastChild.remove();
    while (box.children.length < lines.length) box.appendChild(document.createElement("div"));
    lines.forEach((l, i) => { if (box.children[i].textContent !== l) box.children[i].textContent = l; });
    box.classList.toggle("alerte", list.length > 0);
    box.classList.toggle("eteint", !list.length && !watched);
  }

  function show(s) {
    const e = $("etat");
    text("etat", states[s.etat] || "?");
    e.className = s.etat;
    text("horloge", clock(s.duree));
    text("bandeau", s.bandeau || "");
    text("tournee", s.tournee || "—");
    text("date", s.date || "—");
    text("prise", s.prise || "—");
    text("titre", s.titre || "—");
    text("suivant", s.titreSuivant || "—");
    text("marqueurs", String(s.marqueurs));
    text("perdu", (s.perduSecondes || 0).toFixed(1) + " s (" + s.pertes + (s.pertes > 1 ? " pertes)" : " perte)"));
    $("perdu").classList.toggle("alerte", s.pertes > 0);
    const c = s.console || {};
    text("console", (consoles[c.etat] || "?") + (c.texte ? " — " + c.texte : ""));
    $("console").classList.toggle("alerte", c.etat === 3);
    inputs(s.entreesSignalees || [], s.surveillanceEntrees === true);
    destinations(s.destinations || []);
    tracks(s.pistes || [], new Set((s.entreesSignalees || []).map((f) => f.n)));
  }

  async function poll() {
    try {
      const r = await fetch("etat.json?t=" + encodeURIComponent(token), { cache: "no-store" });
      if (r.ok) { show(await r.json()); lastAnswer = Date.now(); }
    } catch (e) { /* the next poll tries again */ }
    text("lien", Date.now() - lastAnswer > 2000 ? "Liaison perdue avec l'enregistreur" : "");
    setTimeout(poll, 250);
  }
  poll();
})();
</script>
</body>
</html>
)PAGE";
} // namespace

// The JSON keys the script reads are a contract with whatever serves etat.json: renaming one there
// without changing it here leaves a dash, a question mark or an empty list on the page. The value
// of "etat" is used twice, as the key of the displayed word and as the CSS class that colours it,
// so a new state needs an entry in both places. Console states are positions in a list, where 3 is
// the lost link shown as an alert. Flagged inputs are matched to track cells by their number "n",
// not by name.
std::string pageHtml (const std::string& nonce)
{
    // Works on a copy, so the constant keeps its marks for the next call. Some values to check a
    // change of the script against: a duration of 3725 seconds shows as 01:02:05, the same figure
    // as remaining disk time shows as 1 h 02, and a peak of -15 fills 75 % of a meter, whose scale
    // runs from -60 to 0. An answer counts as received only after it has been displayed without an
    // error, so one the script cannot handle adds to the time without a link.
    std::string out (page);
    // Must be spelled exactly as in the page text, where it stands twice: on the style element and
    // on the script element. A Content-Security-Policy that names a nonce lets an inline block
    // through only if the block carries the same one, so a mark left in place would cost the page
    // its colours or its script.
    const std::string mark = "@NONCE@";
    // The search goes on behind the inserted nonce, not at its start; a nonce that itself
    // contained the mark would otherwise be replaced without end. With the nonce "abc", the 7
    // characters of the mark become 3 and the search resumes 3 characters further on. An empty
    // nonce also ends the loop, since each round removes a mark. The nonce goes in as it is,
    // without escaping, so it must not contain a quote or other characters that mean something in
    // HTML.
    for (auto at = out.find (mark); at != std::string::npos; at = out.find (mark, at + nonce.size()))
        out.replace (at, mark.size(), nonce);
    // Only the nonce differs between two results. The token is not part of the text: the script
    // finds it in the address the browser opened, so the page itself does not give it away.
    return out;
}
} // namespace orv::status
