// qorcat-host's console: the conversation list kept live from /events,
// one conversation opened from /api/conversations/N, and the host's
// behaviour set by POST /api/behaviour with the page's token.
"use strict";

const token = document.querySelector('meta[name="console-token"]').content;
let opened = 0;

function text(id, value) {
  document.getElementById(id).textContent = value;
}

function cell(row, value, className) {
  const td = row.insertCell();
  td.textContent = value;
  if (className) td.className = className;
  return td;
}

function outcomeClass(outcome) {
  const word = outcome.split(" ")[0];
  return word ? "outcome-" + word : "";
}

function behaviourText(b) {
  let what = b.action;
  if (b.action === "decline") what += " with " + b.replyCode;
  if (b.action === "answer-late") what += " after " + b.delaySeconds + " s";
  return what + (b.action === "approve" ? "" :
      b.untilChanged ? " (until changed)" : " (the next approval)");
}

function showList(conversations) {
  const body = document.querySelector("#conversations tbody");
  const rows = conversations.map((c) => {
    const row = document.createElement("tr");
    row.dataset.number = c.number;
    if (c.number === opened) row.classList.add("opened");
    cell(row, c.number);
    cell(row, c.time.slice(11), "time").title = c.time;
    cell(row, c.port);
    cell(row, c.terminal || c.kind, "terminal");
    cell(row, c.code, "code");
    cell(row, c.serial, "serial");
    // The list names no rule files: the rules panel and the opened
    // conversation do.
    cell(row, c.outcome.replace(/ \(.*\)$/, ""),
        "outcome " + outcomeClass(c.outcome));
    cell(row, c.reversal,
        "reversal" + (c.reversal === "owed" ? " reversal-owed" : ""));
    cell(row, c.totalMs + " ms", "took");
    row.addEventListener("click", () => openConversation(c.number));
    return row;
  });
  body.replaceChildren(...rows);
  document.getElementById("no-conversations").hidden = rows.length > 0;
}

function listItems(id, items) {
  const list = document.getElementById(id);
  list.replaceChildren(...items.map((line) => {
    const item = document.createElement("li");
    item.textContent = line;
    return item;
  }));
}

function showContext(state) {
  text("behaviour-now", behaviourText(state.behaviour));
  const scenario = document.getElementById("scenario");
  scenario.hidden = !state.scenario;
  if (state.scenario) {
    text("scenario-file", state.scenario.file);
    listItems("scenario-ports", state.scenario.ports.map((p) =>
        "port " + p.port + ": " + Math.min(p.played, p.listed) + " of " +
        p.listed + " listed connections played" +
        (p.played > p.listed ? ", then " + (p.played - p.listed) +
            " more as the fallback" : "")));
  }
  text("rules-offered", state.rules.offered.length ?
      state.rules.offered.join(", ") : "none");
  listItems("rule-downloads", state.rules.downloads.map((d) =>
      "#" + d.number + " " + d.time + ": " + d.outcome));
  text("setup-answers", state.setup.answers ?
      "Answers setup requests on 17003 with data fields 3 to 6:" :
      "This host answers no setup requests.");
  listItems("setup-fields", state.setup.answers ? state.setup.fields.map(
      (field, i) => "field " + (i + 3) + ": " + (field || "(empty)")) : []);
  listItems("setup-conversations", state.setup.conversations.map((d) =>
      "#" + d.number + " " + d.time + ": " + d.outcome));
}

async function openConversation(number) {
  opened = number;
  const response = await fetch("/api/conversations/" + number,
      {cache: "no-store"});
  if (!response.ok) {
    text("control-result", "conversation " + number + " is no longer kept");
    return;
  }
  const c = await response.json();
  document.getElementById("detail").hidden = false;
  text("detail-title", "Conversation " + c.number + " (" + c.kind + ")");
  text("detail-summary", c.time + ", port " + c.port +
      (c.terminal ? ", terminal " + c.terminal : "") +
      (c.code ? ", code " + c.code : "") +
      (c.serial ? ", serial " + c.serial : "") + ": " + c.outcome +
      (c.reversal ? "; reversal " + c.reversal : "") +
      (c.reverses ? "; reverses conversation " + c.reverses : ""));
  text("detail-steps", "Steps: " + c.steps.map((s) =>
      s.step + " " + s.ms + " ms").join(", ") + "; " + c.totalMs + " ms in all");
  text("detail-reversals", c.reversals.length ? "Reversals: " +
      c.reversals.map((r) => "#" + r.number + " " +
          (r.delivered ? "delivered" : "broken off, owed")).join(", ") : "");
  const signature = document.getElementById("detail-signature");
  signature.hidden = !c.signature;
  if (c.signature) {
    text("signature-info", "Block type " + c.signature.type +
        (c.signature.type === "K" ? " (sealed: a B or C signature)" :
            " (a ready payload)") + ", " + c.signature.length + " bytes" +
        (c.signature.image ? "" : "; no picture: the block does not open"));
    const image = document.getElementById("signature-image");
    image.hidden = !c.signature.image;
    if (c.signature.image) {
      image.src = "/api/conversations/" + c.number + "/signature.png";
    }
  }
  text("detail-received", c.received.join("\n") || "(nothing)");
  text("detail-sent", c.sent.join("\n") || "(nothing)");
  text("detail-notes", c.notes.join("\n") || "(none)");
  document.getElementById("download-hex").href =
      "/api/conversations/" + c.number + "/hex";
  for (const row of document.querySelectorAll("#conversations tbody tr")) {
    row.classList.toggle("opened", Number(row.dataset.number) === number);
  }
}

async function setBehaviour(action) {
  const body = {
    action: action,
    untilChanged: document.getElementById("until-changed").checked,
  };
  if (action === "decline") {
    body.replyCode = document.getElementById("reply-code").value;
  }
  if (action === "answer-late") {
    body.delaySeconds = Number(document.getElementById("delay-seconds").value);
  }
  const result = document.getElementById("control-result");
  const response = await fetch("/api/behaviour", {
    method: "POST",
    headers: {"Content-Type": "application/json", "X-Console-Token": token},
    body: JSON.stringify(body),
  });
  const answer = await response.json();
  result.classList.toggle("refused", !response.ok);
  result.textContent = response.ok ? "set: " + action : answer.error;
}

function listen() {
  const events = new EventSource("/events");
  const indicator = document.getElementById("stream-state");
  events.onopen = () => {
    indicator.textContent = "live";
    indicator.className = "state-live";
  };
  events.onerror = () => {
    indicator.textContent = "reconnecting…";
    indicator.className = "state-waiting";
  };
  events.onmessage = (event) => {
    const state = JSON.parse(event.data);
    showList(state.conversations);
    showContext(state);
  };
}

for (const button of document.querySelectorAll("button[data-action]")) {
  button.addEventListener("click", () => setBehaviour(button.dataset.action));
}
listen();
