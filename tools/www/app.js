// The MIRBAX panel: the boards the server sees, a live plot per channel of
// a running acquisition, recordings, and (outputs.js) digital lines,
// counters and analog outputs.  Everything goes through the server's JSON
// API and its WebSocket stream (docs/server.md); nothing is fetched from
// elsewhere.
"use strict";

const state = {
  token: "",
  boards: [],
  serial: null,     // the board shown
  socket: null,
  plots: [],
  frames: 0,
  channelNumbers: [],
};

const $ = (id) => document.getElementById(id);

// ---- Token, contrast, errors ------------------------------------------------

function loadToken() {
  // The address the server prints carries the token after '#', which the
  // browser never sends anywhere; it is kept for this tab only.
  const match = /(?:^|[#&])token=([0-9A-Za-z]+)/.exec(location.hash);
  if (match) {
    sessionStorage.setItem("mirbax-token", match[1]);
    history.replaceState(null, "", location.pathname);
  }
  state.token = sessionStorage.getItem("mirbax-token") || "";
  $("token").value = state.token;
  $("token").addEventListener("change", () => {
    state.token = $("token").value.trim();
    sessionStorage.setItem("mirbax-token", state.token);
  });
}

function setContrast(high) {
  document.body.classList.toggle("high-contrast", high);
  $("contrast").setAttribute("aria-pressed", String(high));
  localStorage.setItem("mirbax-contrast", high ? "high" : "normal");
  rebuildPlots();
}

function showError(message) {
  const box = $("error");
  box.textContent = message;
  box.hidden = !message;
}

// ---- The API -----------------------------------------------------------------

async function api(method, path, body) {
  const headers = {};
  if (state.token) headers["Authorization"] = "Bearer " + state.token;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const response = await fetch(path, {
    method, headers, body: body === undefined ? undefined : JSON.stringify(body),
  });
  const data = await response.json().catch(() => ({}));
  if (!response.ok) {
    const error = data.error || {};
    let message = error.message || response.statusText;
    if (error.code !== undefined) message += ` (library code ${error.code}, ${error.name})`;
    if (response.status === 401) message += ": enter the token the server printed";
    throw new Error(message);
  }
  return data;
}

// The bytes of a GET (a recording's window or envelope), or an Error with
// the server's words.
async function apiBytes(path) {
  const headers = state.token ? { Authorization: "Bearer " + state.token } : {};
  const response = await fetch(path, { headers });
  if (!response.ok) {
    const data = await response.json().catch(() => ({}));
    throw new Error((data.error && data.error.message) || response.statusText);
  }
  return new DataView(await response.arrayBuffer());
}

async function act(method, path, body) {
  try {
    const data = await api(method, path, body);
    showError("");
    return data;
  } catch (error) {
    showError(error.message);
    return null;
  }
}

const boardPath = (action) => `/api/boards/${state.serial}` + (action ? "/" + action : "");

// ---- Boards --------------------------------------------------------------------

async function refreshBoards() {
  let boards;
  try {
    boards = await api("GET", "/api/boards");
  } catch (error) {
    showError("cannot reach the server: " + error.message);
    return;
  }
  // The list is drawn again only when it changed, so the focus of a
  // keyboard user stays where it is.
  const unchanged = JSON.stringify(boards) === JSON.stringify(state.boards);
  state.boards = boards;
  if (unchanged) return;
  const list = $("boards");
  list.replaceChildren();
  for (const board of boards) {
    const item = document.createElement("li");
    item.className = "board" + (board.present ? "" : " absent");
    item.dataset.serial = board.serial;
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = `${board.model} (${board.product_id_hex}) ${board.serial}`;
    button.setAttribute("aria-current", String(board.serial === state.serial));
    button.addEventListener("click", () => selectBoard(board.serial));
    item.append(button);
    list.append(item);
  }
  $("no-boards").hidden = boards.length > 0;
  if (!state.serial && boards.length) selectBoard(boards[0].serial);
  showBoardState();
}

function currentBoard() {
  return state.boards.find((board) => board.serial === state.serial);
}

function showBoardState() {
  const board = currentBoard();
  if (!board) return;
  $("panel").classList.toggle("absent", !board.present);
  $("board-state").textContent = board.present
    ? `Plugged in, entry ${board.entry}.`
    : "Unplugged: waiting for the board to come back.";
}

// A line of what the description tells beyond the controls below it.
function boardFacts(d) {
  const facts = [`firmware: ${d.firmware.text}`];
  if (d.usb_speed) facts.push(d.usb_speed);
  if (d.analog_inputs.count) facts.push(`${d.analog_inputs.count} analog in, ${d.analog_inputs.bits}-bit`);
  if (d.analog_outputs.count) facts.push(`${d.analog_outputs.count} analog out, ${d.analog_outputs.bits}-bit`);
  if (d.counters.count && d.counters.clock_hz)
    facts.push(`${d.counters.count} counters, clock ${d.counters.clock_hz / 1e6} MHz`);
  if (d.fifo) facts.push("FIFO on the board");
  return facts.join(" · ");
}

function selectBoard(serial) {
  state.serial = serial;
  const board = currentBoard();
  $("panel").hidden = false;
  $("board-title").textContent = `${board.model} ${board.serial}`;
  // The board's description is the one `mirbax info --json` prints.
  const d = board.description;
  const streamedInputs = d.analog_inputs.streamed ? d.analog_inputs.count : 0;
  $("analog").hidden = streamedInputs === 0;
  $("digital").hidden = d.digital.lines === 0;
  $("counters").hidden = d.counters.count === 0;
  $("outputs").hidden = d.analog_outputs.count === 0;
  $("last").max = Math.max(0, streamedInputs - 1);
  for (const item of $("boards").children)
    item.firstChild.setAttribute("aria-current", String(item.dataset.serial === serial));
  Outputs.select(board);
  $("board-facts").textContent = boardFacts(d);
  showBoardState();
  openStream();
}

// ---- Live plot -----------------------------------------------------------------

function plotWidth() {
  return Math.max(200, Math.min(1600, $("plots").clientWidth || 800));
}

function rebuildPlots(channels) {
  const count = channels !== undefined ? channels : state.plots.length;
  for (const plot of state.plots) plot.destroy();
  state.plots = [];
  const high = document.body.classList.contains("high-contrast");
  const stroke = high ? "#ffff00" : "#0b57d0";
  const fill = high ? "rgba(255,255,0,0.45)" : "rgba(11,87,208,0.25)";
  const axis = { stroke: high ? "#ffffff" : "#1a1a1a", grid: { stroke: high ? "#666" : "#e4e4e4" } };
  const holder = $("plots");
  holder.replaceChildren();
  for (let c = 0; c < count; ++c) {
    const element = document.createElement("div");
    element.className = "plot";
    element.setAttribute("role", "img");
    element.setAttribute("aria-label", `live plot of channel ${state.channelNumbers[c] ?? c}`);
    holder.append(element);
    const options = {
      title: `channel ${state.channelNumbers[c] ?? c} (V)`,
      width: plotWidth(), height: 140,
      legend: { show: false }, cursor: { show: false },
      scales: { x: { time: false } },
      axes: [Object.assign({ label: "s" }, axis), axis],
      series: [{}, { stroke, width: 1 }, { stroke, width: 1 }],
      bands: [{ series: [2, 1], fill }],
    };
    state.plots.push(new uPlot(options, [[], [], []], element));
  }
}

function drawEnvelope(view) {
  const channels = view.getUint32(4, true), columns = view.getUint32(8, true);
  const dropped = view.getUint32(12, true);
  const start = view.getFloat64(16, true), end = view.getFloat64(24, true);
  const scans = view.getFloat64(32, true);
  state.frames += 1;
  $("scans").value = String(scans);
  $("frames").value = String(state.frames);
  $("dropped").value = String(dropped);
  if (Views.takeEnvelope(view)) return;  // the strip chart's
  const values = new Float32Array(view.buffer, view.byteOffset + 40, channels * columns * 2);
  if (state.plots.length !== channels) rebuildPlots(channels);
  const times = new Float64Array(columns);
  for (let i = 0; i < columns; ++i) times[i] = start + ((end - start) * i) / Math.max(1, columns);
  for (let c = 0; c < channels; ++c) {
    const low = new Float64Array(columns), high = new Float64Array(columns);
    for (let i = 0; i < columns; ++i) {
      low[i] = values[(c * columns + i) * 2];
      high[i] = values[(c * columns + i) * 2 + 1];
    }
    state.plots[c].setData([times, low, high]);
  }
}

// Why a run ended, and whether it was started again after a replug, in
// the library's words.
function runStateText(status) {
  const parts = [];
  if (status.end && !status.running)
    parts.push(`The run ended by itself: ${status.end.text} (library code ${status.end.code}, ` +
      `${status.end.name}). Start it again to go on.`);
  if (status.restarts_after_replug) {
    let text = `Started again after the board was plugged back in (${status.restarts_after_replug}×)`;
    if (status.previous_end && status.previous_end.message) text += `; before: ${status.previous_end.message}`;
    parts.push(text + ".");
  }
  return parts.join(" ");
}

function showStatus(status) {
  if (status.channels) {
    state.channelNumbers = status.channels;
    Views.setChannelNumbers(status.channels);
  }
  $("run-state").textContent = runStateText(status);
  $("scan-rate").value = status.scan_rate ? Number(status.scan_rate).toFixed(1) : "-";
  // The rate made beside the one asked, when the counters make it only approximately.
  const plan = status.plan || {};
  $("rate-note").value = plan.warning ? `(${plan.warning})` : "";
  if (status.scans !== undefined) $("scans").value = String(status.scans);
  if (status.dropped_frames !== undefined) $("dropped").value = String(status.dropped_frames);
  const recording = status.recording;
  if (recording && recording.file) {
    let text = `${recording.file}: ${recording.scans} scans`;
    text += recording.running ? " (recording)" : " (ended)";
    if (recording.write_failed) text += ", writing failed";
    if (recording.ended_early) text += ", the board went away";
    $("recording").value = text;
  } else {
    $("recording").value = "none";
  }
  if (status.waiting_for_board) $("board-state").textContent =
    "Unplugged: the acquisition resumes when the board comes back.";
}

function openStream() {
  if (state.socket) state.socket.close();
  state.frames = 0;
  state.channelNumbers = [];
  rebuildPlots(0);
  Views.reset();
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const query = `width=${plotWidth()}&fps=${$("view-fps-choice").value}` +
    Views.wishesQuery() + (state.token ? `&token=${state.token}` : "");
  const socket = new WebSocket(`${scheme}//${location.host}${boardPath("stream")}?${query}`);
  socket.binaryType = "arraybuffer";
  socket.onmessage = (event) => {
    if (typeof event.data === "string") {
      const message = JSON.parse(event.data);
      if (message.type === "status") showStatus(message);
      else if (message.type === "error") showError(message.message);
      return;
    }
    const view = new DataView(event.data);
    const kind = view.getUint32(0, true);
    if (kind === 1 && state.channelNumbers.length) drawEnvelope(view);
    else if (kind === 2) Views.takeBlock(view);
  };
  socket.onclose = () => {
    if (state.socket === socket) setTimeout(() => { if (state.socket === socket) openStream(); }, 1000);
  };
  state.socket = socket;
}

// ---- Recordings ---------------------------------------------------------------------------

function sizeText(bytes) {
  const units = ["B", "KiB", "MiB", "GiB", "TiB"];
  let value = bytes, unit = 0;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; ++unit; }
  return `${value.toFixed(unit ? 1 : 0)} ${units[unit]}`;
}

// The file's bytes through the API (with the token), handed to the
// browser as a download under the file's name.
async function download(name) {
  const response = await fetch(`/api/recordings/${encodeURIComponent(name)}`,
    { headers: state.token ? { Authorization: "Bearer " + state.token } : {} });
  if (!response.ok) {
    const data = await response.json().catch(() => ({}));
    showError((data.error && data.error.message) || response.statusText);
    return;
  }
  const url = URL.createObjectURL(await response.blob());
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// A line of what a recording's description tells beyond the other columns.
function recordingDescription(item) {
  if (item.recording) return "being recorded";
  const parts = [];
  if (item.board) parts.push(`${item.board.model ?? ""} ${item.board.serial ?? ""}`.trim());
  if (Array.isArray(item.channels) && item.channels.length) {
    const counts = item.values === "counts" ? " (counts)" : "";
    parts.push(`channels ${item.channels.join(", ")}${counts}`);
  }
  if (item.software) parts.push(item.software);
  return parts.join(" · ") || "-";
}

async function refreshRecordings() {
  const list = await act("GET", "/api/recordings");
  if (!list) return;
  const rows = $("recording-rows");
  rows.replaceChildren();
  for (const item of list) {
    const row = document.createElement("tr");
    row.dataset.file = item.file;
    const cells = [item.file, sizeText(item.bytes), item.scans ?? "-",
      item.seconds !== undefined ? `${Number(item.seconds).toFixed(3)} s` : "-",
      item.scan_rate_hz ? `${Number(item.scan_rate_hz).toFixed(1)} scans/s` : "-",
      item.start_time ?? "-", recordingDescription(item)];
    for (const text of cells) {
      const cell = document.createElement("td");
      cell.textContent = String(text);
      row.append(cell);
    }
    const actions = document.createElement("td");
    const get = document.createElement("button");
    get.type = "button";
    get.className = "download";
    get.textContent = "Download";
    get.addEventListener("click", () => download(item.file));
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "delete";
    remove.textContent = "Delete";
    remove.addEventListener("click", async () => {
      if (!window.confirm(`Delete ${item.file} from the server's data folder?`)) return;
      if (await act("DELETE", `/api/recordings/${encodeURIComponent(item.file)}`)) refreshRecordings();
    });
    const review = document.createElement("button");
    review.type = "button";
    review.className = "review";
    review.textContent = "Review";
    review.addEventListener("click", () => Views.openReview(item.file,
      { json: (path) => api("GET", path), bytes: apiBytes, error: showError }));
    actions.append(review, get, remove);
    row.append(actions);
    rows.append(row);
  }
}

// ---- Polling of what the stream does not carry ------------------------------------------

async function poll() {
  await refreshBoards();
  const board = currentBoard();
  if (board && board.present) await Outputs.poll();
}

// ---- Wiring --------------------------------------------------------------------------------

// Tells the stream what the views need: whole blocks, and the frame rate.
function sendWishes(wishes) {
  if (state.socket && state.socket.readyState === WebSocket.OPEN)
    state.socket.send(JSON.stringify(wishes));
}

function wire() {
  Views.wire(sendWishes);
  $("view-fps-choice").addEventListener("change", () =>
    sendWishes({ fps: Number($("view-fps-choice").value) }));
  $("contrast").addEventListener("click", () =>
    setContrast(!document.body.classList.contains("high-contrast")));
  $("acquire-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const body = { channels: [Number($("first").value), Number($("last").value)],
      scan_rate: Number($("rate").value) };
    if ($("range").value !== "") body.range = Number($("range").value);
    const status = await act("POST", boardPath("acquisition"), body);
    if (status) showStatus(status);
  });
  $("stop").addEventListener("click", () => act("DELETE", boardPath("acquisition")));
  $("record-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    await act("POST", boardPath("recording"),
      { file: $("record-file").value.trim(), overwrite: $("overwrite").checked });
  });
  $("record-stop").addEventListener("click", async () => {
    await act("DELETE", boardPath("recording"));
    refreshRecordings();
  });
  $("recordings-refresh").addEventListener("click", refreshRecordings);
  $("scan-once").addEventListener("click", async () => {
    const data = await act("GET", boardPath("scan"));
    if (data) $("scan-result").value =
      data.channels.map((c) => `ch${c.channel} ${c.volts.toFixed(4)} V`).join(", ");
  });
  Outputs.wire();
}

window.addEventListener("DOMContentLoaded", () => {
  loadToken();
  const stored = localStorage.getItem("mirbax-contrast");
  const prefersMore = window.matchMedia && window.matchMedia("(prefers-contrast: more)").matches;
  document.body.classList.toggle("high-contrast", stored ? stored === "high" : prefersMore);
  $("contrast").setAttribute("aria-pressed", String(document.body.classList.contains("high-contrast")));
  wire();
  poll();
  refreshRecordings();
  setInterval(poll, 1000);
});
