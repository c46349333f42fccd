#include "StatusPage.h"

namespace ledboard {
namespace {

// Texts from outside (command lines, log lines) only ever go in through
// textContent, never as markup. The board picture's version and hash land in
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
  #live { margin-left: auto; color: var(--dim); }
  #live.on { color: var(--ok); }
  main { padding: 16px 20px; display: grid; gap: 16px; grid-template-columns: minmax(0, 1fr); }
  .boardframe { background: #000; padding: 12px; border-radius: 6px; overflow-x: auto; }
  #board { display: block; max-width: 100%; height: auto; image-rendering: pixelated; }
  .panels { display: grid; gap: 16px; grid-template-columns: repeat(auto-fit, minmax(280px, 1fr)); }
  section { background: #24272c; border-radius: 6px; padding: 10px 14px; }
  h2 { font-size: 13px; text-transform: uppercase; letter-spacing: .06em; color: var(--dim); margin: 0 0 6px; }
  table { border-collapse: collapse; width: 100%; }
  td, th { text-align: left; padding: 2px 6px 2px 0; vertical-align: top; }
  th { color: var(--dim); font-weight: normal; white-space: nowrap; }
  td.num { text-align: right; font-variant-numeric: tabular-nums; }
  .state-ok { color: var(--ok); } .state-bad { color: var(--bad); } .state-warn { color: var(--warn); }
  .served { font-weight: bold; }
  .line { font-family: ui-monospace, monospace; font-size: 12px; word-break: break-all; }
  #log { font-family: ui-monospace, monospace; font-size: 12px; white-space: pre-wrap; margin: 0; max-height: 16em; overflow-y: auto; }
</style>
</head>
<body>
<header><h1>LED board</h1><span id="served"></span><span id="live">connecting…</span></header>
<main>
  <div class="boardframe"><img id="board" alt="The board as the drivers see it" data-frame-version="" data-frame-hash="" data-pictures-shown="0" data-hash-history=""></div>
  <div class="panels">
    <section><h2>Board link</h2><table id="link"></table></section>
    <section><h2>Lines received</h2><table id="lines"></table></section>
    <section><h2>Tables</h2><table id="tables"></table></section>
    <section><h2>Program</h2><table id="program"></table></section>
  </div>
  <section><h2>Last log lines</h2><pre id="log"></pre></section>
</main>
<script>
"use strict";
const board = document.getElementById("board");
const zoom = new URLSearchParams(location.search).get("zoom") || "30";
let wanted = -1;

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

function when(iso) { return iso ? new Date(iso).toLocaleString() : "never"; }

function linkClass(link) {
  if (!link.driven) return "";
  if (link.answering) return "state-ok";
  return link.open ? "state-warn" : "state-bad";
}

function render(s) {
  document.getElementById("served").textContent = "table " + s.served_table + (s.idle ? " · idle (clock)" : "");
  const l = s.link;
  fill("link", [
    ["State", l.driven ? l.state : "not driven (TablicaLED=0)", linkClass(l)],
    ["Port", l.port || "–"], ["Open", l.open ? "yes" : "no"], ["Answering", l.answering ? "yes" : "no"],
    ["Last acknowledgement", when(l.last_ack)], ["Frames sent", l.frames_sent, "num"],
    ["Unanswered", l.unanswered, "num"], ["Reconnects", l.reconnects, "num"]]);
  fill("lines", Object.entries(s.lines_received).map(([k, v]) => [k, v, "num"])
       .concat([["connections", s.connections, "num"]]));
  const tables = document.getElementById("tables");
  tables.replaceChildren();
  for (const t of s.tables) {
    const tr = tables.insertRow();
    if (t.table === s.served_table) tr.className = "served";
    const th = document.createElement("th");
    th.textContent = t.table;
    tr.appendChild(th);
    const line = tr.insertCell();
    line.className = "line";
    line.textContent = t.last_line || "–";
    tr.insertCell().textContent = t.time;
  }
  fill("program", [["Version", s.program.version], ["Started", when(s.program.started)],
                   ["Frame", "#" + s.frame.version + " · " + s.frame.lit_dots + " dots lit"],
                   ["Status pages open", s.event_streams]]);
  const log = document.getElementById("log");
  log.textContent = s.log.join("\n");
  log.scrollTop = log.scrollHeight;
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

std::string_view StatusPageHtml() {
    return Page;
}

} // namespace ledboard
