/*
 * Holds the status page as one constant document whose script fills it in the browser. On loading,
 * the script fetches /status.json once for a first view and opens /events. From then on a "board"
 * event carries a frame's version and hash and makes the script load that picture, while a
 * "status" event carries a whole status document and redraws the panels, the dark banner and the
 * log. The two run independently, so the texts can change before the picture does. The last status
 * document is kept, which lets the log's checkbox redraw without asking the server again.
 */
#include "StatusPage.h"

namespace ledboard {
namespace {

// Texts from outside (command lines, log lines, the board's name) only ever
// go in through textContent, never as markup. The board picture's version and hash land in
// data- attributes of #board once that picture has loaded, so a test (or a
// person with the inspector) can tell which frame is on screen.
constexpr std::string_view Page = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>ledboard status</title>
<style>
  :root { color-scheme: dark; --fg: #e8e6e3; --dim: #9a968f; --ok: #58c46b; --bad: #e5534b; --warn: #d9a33a; }
  body { margin: 0; font: 14px/1.4 system-ui, sans-serif; background: #1b1d21; color: var(--fg); }
  header { display: flex; gap: 1em; align-items: baseline; padding: 12px 20px; background: #24272c; }
  header h1 { font-size: 18px; margin: 0; }
  #served { color: var(--dim); }
  #live { margin-left: auto; color: var(--dim); }
  #live.on { color: var(--ok); }
  main { padding: 16px 20px; display: grid; gap: 16px; grid-template-columns: minmax(0, 1fr); }
  #dark { background: #5c1d1a; border: 2px solid var(--bad); border-radius: 6px; padding: 12px 16px; font-size: 16px; }
  #dark strong { font-size: 20px; display: block; margin-bottom: 2px; }
  figure { margin: 0; }
  .boardframe { background: #000; padding: 12px; border-radius: 6px; overflow-x: auto; }
  #board { display: block; max-width: 100%; height: auto; image-rendering: pixelated; }
  figure.dark #board { opacity: .55; filter: grayscale(.85); }
  figcaption { color: var(--dim); margin-top: 4px; }
  figure.dark figcaption { color: var(--bad); font-weight: bold; }
  .panels { display: grid; gap: 16px; grid-template-columns: repeat(auto-fit, minmax(320px, 1fr)); }
  section { background: #24272c; border-radius: 6px; padding: 10px 14px; }
  h2 { font-size: 13px; text-transform: uppercase; letter-spacing: .06em; color: var(--dim); margin: 0 0 6px; }
  table { border-collapse: collapse; width: 100%; }
  td, th { text-align: left; padding: 2px 6px 2px 0; vertical-align: top; }
  th { color: var(--dim); font-weight: normal; }
  td.num { text-align: right; font-variant-numeric: tabular-nums; }
  .time { white-space: nowrap; font-size: 12px; font-variant-numeric: tabular-nums; }
  div.time { color: var(--dim); font-weight: normal; }
  .state-ok { color: var(--ok); } .state-bad { color: var(--bad); } .state-warn { color: var(--warn); }
  .served th, .served td { font-weight: bold; color: var(--fg); }
  #logbar { display: flex; align-items: baseline; gap: 1em; }
  #logbar label { margin-left: auto; color: var(--dim); font-size: 12px; }
  #log { font-family: ui-monospace, monospace; font-size: 12px; white-space: pre-wrap; margin: 0; max-height: 16em; overflow-y: auto; }
</style>
</head>
<body>
<header><h1 id="name">LED board</h1><span id="served"></span><span id="live">connecting…</span></header>
<main>
  <div id="dark" role="alert" hidden><strong id="dark-title"></strong><span id="dark-detail"></span></div>
  <figure id="picture">
    <div class="boardframe"><img id="board" alt="The board as the drivers see it" data-frame-version="" data-frame-hash="" data-pictures-shown="0" data-hash-history=""></div>
    <figcaption id="caption">The board as the drivers see it.</figcaption>
  </figure>
  <div class="panels">
    <section><h2>Board link</h2><table id="link"></table></section>
    <section><h2>Lines received</h2><table id="lines"></table></section>
    <section><h2>Tables</h2><table id="tables"></table></section>
    <section><h2>Program</h2><table id="program"></table></section>
  </div>
  <section><div id="logbar"><h2>Last log lines</h2><label><input type="checkbox" id="hide-disconnects"> hide normal disconnects</label></div><pre id="log"></pre></section>
</main>
<script>
"use strict";
const board = document.getElementById("board");
const zoom = new URLSearchParams(location.search).get("zoom") || "30";
let wanted = -1;
let last = null;

function showPicture(version, hash) {
  if (version === wanted) return;
  wanted = version;
  const next = new Image();
  next.onload = () => {
    if (version !== wanted) return; // a newer picture is on its way
    board.src = next.src;
    board.dataset.frameVersion = String(version);
    board.dataset.frameHash = hash;
    board.dataset.picturesShown = String(Number(board.dataset.picturesShown) + 1);
    const history = board.dataset.hashHistory ? board.dataset.hashHistory.split(" ") : [];
    history.push(hash);
    board.dataset.hashHistory = history.slice(-20).join(" ");
  };
  next.src = "/board.png?zoom=" + encodeURIComponent(zoom) + "&v=" + version;
}

function fill(tableId, rows) {
  const table = document.getElementById(tableId);
  table.replaceChildren();
  for (const [name, value, cls] of rows) {
    const tr = table.insertRow();
    const th = document.createElement("th");
    th.textContent = name;
    tr.appendChild(th);
    const td = tr.insertCell();
    td.textContent = value;
    if (cls) td.className = cls;
  }
}

// Times come as the program writes them: ISO 8601, its local time with the
// offset. They are shown as they come, so every time on the page reads alike
// and matches the log.
function when(iso) { return iso || "never"; }

function linkClass(link) {
  if (!link.driven) return "";
  if (link.answering) return "state-ok";
  return link.open ? "state-warn" : "state-bad";
}

const darkTexts = {
  not_driven: l => ["Board not driven",
                    "TablicaLED=0: the program sends nothing to the board."],
  port_lost: l => ["Board port lost",
                   "Port " + l.port + " is gone (adapter unplugged or device missing); the program retries."],
  not_answering: l => ["Board not answering",
                       "Frames on " + l.port + " go unacknowledged (board off, cable or address). Last acknowledgement: " + when(l.last_ack) + "."],
};

function showDark(s) {
  const banner = document.getElementById("dark");
  const picture = document.getElementById("picture");
  const caption = document.getElementById("caption");
  if (!s.dark) {
    banner.hidden = true;
    picture.className = "";
    caption.textContent = "The board as the drivers see it.";
    board.alt = "The board as the drivers see it";
    return;
  }
  const [title, detail] = (darkTexts[s.dark.reason] || (() => [s.dark.reason, ""]))(s.link);
  document.getElementById("dark-title").textContent = title + " since " + when(s.dark.since);
  document.getElementById("dark-detail").textContent = detail;
  banner.hidden = false;
  banner.dataset.reason = s.dark.reason;
  picture.className = "dark";
  caption.textContent = "The program's picture, not what the drivers see: the board is dark.";
  board.alt = "The program's picture (the board does not show it)";
}

function shows(t) {
  if (t.shows === "idle") return "idle: the board shows its clock";
  if (t.shows === "cleared") return "cleared";
  const parts = [];
  if (t.bus) parts.push("bus " + t.bus);
  const jobs = [t.job1, t.job2].filter(j => j).join(" / ");
  if (jobs) parts.push(jobs);
  if (t.queue) parts.push("queue: " + t.queue);
  if (parts.length) return parts.join(" · ");
  return t.time ? "nothing shown" : "–";
}

function renderTables(s) {
  const tables = document.getElementById("tables");
  tables.replaceChildren();
  for (const t of s.tables) {
    const tr = tables.insertRow();
    if (t.table === s.served_table) tr.className = "served";
    tr.title = t.last_line; // the line as received, for a closer look
    const th = document.createElement("th");
    th.textContent = t.table;
    tr.appendChild(th);
    const cell = tr.insertCell();
    cell.textContent = shows(t);
    if (t.time) {
      const time = document.createElement("div");
      time.className = "time";
      time.textContent = t.time;
      cell.appendChild(time);
    }
  }
}

// A client that connects, sends and closes ends with this line: normal for
// a dispatcher using short connections, and the log has it for each one.
const normalDisconnect = / Wystapil wyjatek OnException - Connection closed by peer\.$/;
const hideDisconnects = document.getElementById("hide-disconnects");

function renderLog() {
  if (!last) return;
  const log = document.getElementById("log");
  const lines = hideDisconnects.checked ? last.log.filter(l => !normalDisconnect.test(l)) : last.log;
  log.textContent = lines.join("\n");
  log.scrollTop = log.scrollHeight;
}
hideDisconnects.addEventListener("change", renderLog);

function render(s) {
  last = s;
  document.title = s.name + " · ledboard status";
  document.getElementById("name").textContent = s.name;
  document.getElementById("served").textContent = "table " + s.served_table + (s.idle ? " · idle (clock)" : "");
  showDark(s);
  const l = s.link;
  fill("link", [
    ["State", l.driven ? l.state : "not driven (TablicaLED=0)", linkClass(l)],
    ["Since", when(l.since), "time"],
    ["Port", l.port || "–"], ["Open", l.open ? "yes" : "no"], ["Answering", l.answering ? "yes" : "no"],
    ["Last acknowledgement", when(l.last_ack), "time"], ["Frames sent", l.frames_sent, "num"],
    ["Unanswered", l.unanswered, "num"], ["Reconnects", l.reconnects, "num"]]);
  fill("lines", Object.entries(s.lines_received).map(([k, v]) => [k, v, "num"])
       .concat([["connections", s.connections, "num"]]));
  renderTables(s);
  fill("program", [["Version", s.program.version], ["Started", when(s.program.started), "time"],
                   ["Frame", "#" + s.frame.version + " · " + s.frame.lit_dots + " dots lit"],
                   ["Status pages open", s.event_streams]]);
  renderLog();
}

fetch("/status.json").then(r => r.json()).then(s => { render(s); showPicture(s.frame.version, s.frame.hash); })
  .catch(() => {});

const live = document.getElementById("live");
const events = new EventSource("/events");
events.onopen = () => { live.textContent = "live"; live.className = "on"; };
events.onerror = () => { live.textContent = "reconnecting…"; live.className = ""; };
events.addEventListener("board", e => { const f = JSON.parse(e.data); showPicture(f.version, f.hash); });
events.addEventListener("status", e => render(JSON.parse(e.data)));
</script>
</body>
</html>
)html";

} // namespace

// The view points at a string literal that lives as long as the program, so callers may hold it
// without copying. Its text is the same for every request; a field renamed in StatusJson must be
// renamed in the script too. A dark reason unknown to the script shows as its raw text. Pictures
// may finish out of order: if version 8 is wanted while 7 is loading, 7 is discarded on arrival
// and the old picture stays until 8 is loaded. The raw string ends at its delimiter, a closing
// parenthesis followed by html and a quote, so the page must not contain that sequence.
std::string_view StatusPageHtml() {
    return Page;
}

} // namespace ledboard
