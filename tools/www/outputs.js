// The board's outputs in the panel: digital lines with the direction of
// each, the 8254 counters, and the analog outputs with their waveforms.
// Every value shown comes back from the server after each change and on
// each poll: read from the board where the library can read it, else as the
// server holds it (what was set through it since the board was plugged in),
// never the page's own memory of what it sent.  Uses app.js's `$`, `api`,
// `act` and `boardPath`.
"use strict";

const Outputs = (() => {
  let described = null;  // the board's description (from /api/boards)
  let digital = null;    // the last digital read-back
  let analog = null;     // the last analog-output read-back

  const element = (tag, properties = {}, ...children) => {
    const made = Object.assign(document.createElement(tag), properties);
    made.append(...children);
    return made;
  };
  const number = (value, digits = 4) => Number(value).toPrecision(digits).replace(/\.?0+$/, "");

  // ---- Digital lines ----------------------------------------------------------

  function buildPorts(answer) {
    const perLine = answer.direction.per === "line";
    const holder = $("ports");
    holder.replaceChildren();
    const directionBox = (bit, label) => {
      const box = element("input", { type: "checkbox", className: "direction" });
      box.dataset.bit = bit;
      box.addEventListener("change", () => setDirection(bit, box.checked));
      return element("label", {}, box, label);
    };
    for (let port = 0; port < answer.bytes.length; ++port) {
      const row = element("div", { className: "port" });
      row.append(element("span", { className: "port-name" }, `port ${port}`));
      if (!perLine) row.append(directionBox(port, " output"));
      for (let bit = 0; bit < 8; ++bit) {
        const line = port * 8 + bit;
        const button = element("button", { type: "button", className: "line" });
        button.dataset.line = line;
        button.addEventListener("click", () => toggleLine(line));
        const cell = element("span", { className: "line-cell" }, button);
        if (perLine) cell.append(directionBox(line, " out"));
        row.append(cell);
      }
      holder.append(row);
    }
    $("direction-unit").value = perLine ? "own control bit" : "port";
  }

  function showDigital(answer) {
    if (!digital || digital.bytes.length !== answer.bytes.length ||
        digital.direction.per !== answer.direction.per) buildPorts(answer);
    digital = answer;
    for (const button of document.querySelectorAll("#ports .line")) {
      const line = Number(button.dataset.line);
      const high = ((answer.bytes[line >> 3] >> (line & 7)) & 1) === 1;
      const output = answer.line_outputs[line];
      const direction = output === null ? "?" : output ? "out" : "in";
      button.textContent = `${line} ${direction}`;
      button.className = "line " + (output === null ? "unknown" : output ? "out" : "in");
      button.setAttribute("aria-pressed", String(high));
      button.setAttribute("aria-label", `line ${line}, ` +
        (output === null ? "direction not known" : output ? "output" : "input") +
        `, ${high ? "high" : "low"}`);
    }
    const outputs = answer.direction.outputs;
    for (const box of document.querySelectorAll("#ports .direction")) {
      box.checked = outputs ? outputs[Number(box.dataset.bit)] === true : false;
      box.indeterminate = !outputs;
    }
    const from = answer.direction.read_from;
    $("direction-source").value = from === "board" ? "read from the board"
      : from ? "as set through this server (this board cannot tell them)"
      : "not known: this board cannot tell them and none were set here";
  }

  async function toggleLine(line) {
    const high = ((digital.bytes[line >> 3] >> (line & 7)) & 1) === 1;
    const answer = await act("POST", boardPath("digital"), { line, value: high ? 0 : 1 });
    if (answer) showDigital(answer);
  }

  // The other control bits keep their direction, the output lines their level.
  async function setDirection(bit, output) {
    const count = digital.direction.per === "line" ? digital.bytes.length * 8 : digital.bytes.length;
    const outputs = digital.direction.outputs
      ? digital.direction.outputs.slice(0, count) : new Array(count).fill(false);
    outputs[bit] = output;
    const answer = await act("POST", boardPath("digital/direction"),
      { outputs, bytes: digital.bytes });
    if (answer) showDigital(answer);
    else showDigital(digital);  // the boxes back to what the board holds
  }

  // ---- Counters ---------------------------------------------------------------

  function showCounters(answer) {
    const rows = $("counter-rows");
    if (rows.children.length !== answer.counters.length) {
      rows.replaceChildren();
      for (const c of answer.counters) {
        const row = element("tr");
        row.dataset.counter = `${c.block}-${c.counter}`;
        row.append(element("th", { scope: "row" }, `block ${c.block} counter ${c.counter}`));
        for (const field of ["count", "mode", "output", "load"]) {
          const cell = element("td");
          cell.dataset.field = field;
          row.append(cell);
        }
        rows.append(row);
      }
    }
    answer.counters.forEach((c, i) => {
      const cells = rows.children[i].querySelectorAll("td");
      cells[0].textContent = String(c.count);
      cells[1].textContent = String(c.mode);
      cells[2].textContent = c.output ? "high" : "low";
      cells[3].textContent = c.load === null ? "-" : String(c.load);
    });
    const running = answer.frequency_outputs.filter((f) => f);
    $("frequencies").value = running.length ? running.map((f) =>
      `block ${f.block}: ${number(f.made_hz, 9)} Hz made (${number(f.asked_hz, 9)} Hz asked)`).join("; ")
      : "none set here";
    $("gate-form").hidden = !answer.gate_selectable;
    $("gate-held").value = answer.gate === null ? "not set here" : `gate ${answer.gate}`;
  }

  async function postCounters(body) {
    const answer = await act("POST", boardPath("counters"), body);
    if (answer) showCounters(answer);
  }

  // ---- Analog outputs ---------------------------------------------------------

  function buildDacRows(answer) {
    const rows = $("dac-rows");
    rows.replaceChildren();
    for (const level of answer.levels) {
      const input = element("input", { type: "number", step: "any", size: 6,
        id: `dac-volts-${level.channel}` });
      input.setAttribute("aria-label", `volts for channel ${level.channel}`);
      const set = element("button", { type: "button", className: "dac-set" }, "Set");
      set.dataset.channel = level.channel;
      set.addEventListener("click", () => setLevel(level.channel, input));
      input.addEventListener("keydown", (event) => {
        if (event.key === "Enter") { event.preventDefault(); setLevel(level.channel, input); }
      });
      const row = element("tr", {},
        element("th", { scope: "row" }, `channel ${level.channel}`),
        element("td", { className: "holds" }), element("td", { className: "counts" }),
        element("td", {}, input, " ", set));
      row.dataset.channel = level.channel;
      rows.append(row);
    }
  }

  function waveformText(wave) {
    if (!wave) return "none played";
    let text = wave.shape === "samples" ? "samples from a file"
      : `${wave.shape}, ${number(wave.frequency_hz)} Hz, ${number(wave.amplitude_v)} V amplitude, ` +
        `${number(wave.offset_v)} V offset`;
    text += wave.repeat
      ? ` on channel ${wave.channel}: ${wave.points_per_cycle} points a cycle, repeated until stopped,`
      : ` on channel ${wave.channel}: ${wave.points} points (${wave.cycles} cycle` +
        `${wave.cycles === 1 ? "" : "s"})`;
    text += ` at ${number(wave.rate, 7)} points/s asked`;
    if (wave.rate_made !== undefined) text += `, ${number(wave.rate_made, 7)} made`;
    text += ` - ${wave.state}`;
    if (wave.error) text += ` (${wave.error.function}, library code ${wave.error.code})`;
    return text;
  }

  function showAnalog(answer) {
    if (!analog || analog.levels.length !== answer.levels.length) buildDacRows(answer);
    analog = answer;
    for (const level of answer.levels) {
      const row = $("dac-rows").children[level.channel];
      row.querySelector(".holds").textContent =
        level.volts === null ? "not set" : `${number(level.volts, 5)} V`;
      row.querySelector(".counts").textContent = level.counts === null ? "-" : String(level.counts);
    }
    const span = answer.span.join(",");
    const select = $("dac-span");
    if (![...select.options].some((option) => option.value === span))
      select.append(element("option", { value: span }, `${answer.span[0]} to ${answer.span[1]} V`));
    if (document.activeElement !== select) select.value = span;
    $("range-code-label").hidden = !answer.board_range;
    if (answer.range_code !== null && document.activeElement !== $("dac-range-code"))
      $("dac-range-code").value = answer.range_code;
    const wave = answer.waveform_output;
    $("wave-form").hidden = !wave;
    $("wave-file-help").hidden = !wave;
    $("wave-state").parentElement.hidden = !wave;
    if (wave) $("wave-channel").max = wave.max_channels - 1;
    $("wave-state").value = waveformText(answer.waveform);
  }

  async function postAnalog(body) {
    const answer = await act("POST", boardPath("analog-outputs"), body);
    if (answer) showAnalog(answer);
    return answer;
  }

  function setLevel(channel, input) {
    if (input.value === "") { showError(`channel ${channel}: enter the volts to set`); return; }
    postAnalog({ channel, volts: Number(input.value) });
  }

  // The volts of a text file: numbers separated by lines, commas or spaces.
  async function fileVolts(file) {
    const words = (await file.text()).split(/[\s,;]+/).filter((word) => word !== "");
    const volts = words.map(Number);
    const bad = volts.findIndex((value) => !Number.isFinite(value));
    if (bad >= 0) throw new Error(`${file.name}: value ${bad + 1} ('${words[bad]}') is not a number`);
    if (!volts.length) throw new Error(`${file.name} holds no values`);
    return volts;
  }

  async function playWaveform() {
    const shape = $("wave-shape").value;
    const wave = { shape, channel: Number($("wave-channel").value),
      rate: Number($("wave-rate").value) };
    // Repeated, the waveform plays until Stop; the cycles then do not apply.
    if ($("wave-repeat").checked) wave.repeat = true;
    else wave.cycles = Number($("wave-cycles").value);
    if (shape === "samples") {
      const file = $("wave-file").files[0];
      if (!file) { showError("choose a file of samples first"); return; }
      try {
        wave.volts = await fileVolts(file);
      } catch (error) {
        showError(error.message);
        return;
      }
    } else {
      wave.frequency_hz = Number($("wave-hz").value);
      wave.amplitude_v = Number($("wave-amplitude").value);
      wave.offset_v = Number($("wave-offset").value);
    }
    await postAnalog({ waveform: wave });
  }

  // ---- The board shown, and polling ------------------------------------------------

  async function refresh() {
    if (!described) return;
    const d = described;
    if (d.digital.lines) showDigital(await api("GET", boardPath("digital")));
    if (d.counters.count) showCounters(await api("GET", boardPath("counters")));
    if (d.analog_outputs.count) showAnalog(await api("GET", boardPath("analog-outputs")));
  }

  function select(board) {
    described = board.description;
    digital = null;
    analog = null;
    $("ports").replaceChildren();
    $("counter-rows").replaceChildren();
    $("dac-rows").replaceChildren();
    const blocks = Math.max(1, Math.ceil(described.counters.count / 3));
    for (const id of ["ctr-block", "freq-block"]) $(id).max = blocks - 1;
    $("gate").max = Math.max(0, described.counters.count - 1);
    poll();
  }

  // Errors of a board that went away show as unplugged on the next refresh.
  async function poll() {
    try {
      await refresh();
    } catch (error) {
      // shown by the board list
    }
  }

  function wire() {
    $("counter-form").addEventListener("submit", (event) => {
      event.preventDefault();
      const body = { block: Number($("ctr-block").value), counter: Number($("ctr-counter").value),
        mode: Number($("ctr-mode").value) };
      if ($("ctr-load").value !== "") body.count = Number($("ctr-load").value);
      postCounters(body);
    });
    $("frequency-form").addEventListener("submit", (event) => {
      event.preventDefault();
      postCounters({ block: Number($("freq-block").value), frequency_hz: Number($("freq-hz").value) });
    });
    $("freq-stop").addEventListener("click", () =>
      postCounters({ block: Number($("freq-block").value), frequency_hz: 0 }));
    $("gate-form").addEventListener("submit", (event) => {
      event.preventDefault();
      postCounters({ gate: Number($("gate").value) });
    });
    $("span-form").addEventListener("submit", (event) => {
      event.preventDefault();
      const body = { span: $("dac-span").value.split(",").map(Number) };
      if (!$("range-code-label").hidden && $("dac-range-code").value !== "")
        body.range_code = Number($("dac-range-code").value);
      postAnalog(body);
    });
    $("wave-shape").addEventListener("change", () => {
      const samples = $("wave-shape").value === "samples";
      for (const label of document.querySelectorAll("#wave-form .shaped")) label.hidden = samples;
      $("wave-file-label").hidden = !samples;
    });
    $("wave-repeat").addEventListener("change", () => {
      $("wave-cycles").disabled = $("wave-repeat").checked;
    });
    $("wave-form").addEventListener("submit", (event) => {
      event.preventDefault();
      playWaveform();
    });
    $("wave-stop").addEventListener("click", async () => {
      const answer = await act("DELETE", boardPath("analog-outputs"));
      if (answer) showAnalog(answer);
    });
  }

  return { select, poll, wire };
})();
