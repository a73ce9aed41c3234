// The panel's instrument views on the stream's whole blocks of scans: the
// scope (triggered, paused, zoomed, each channel shown or hidden, coloured
// and offset, with cursors), the meter (mean, min, max, RMS, peak-to-peak,
// frequency), the frequency view (window, linear or dB, peak readout) and
// the XY view.  The blocks go into a ring per channel; the views draw from
// it at the frame rate chosen, so a fast stream costs one copy per scan and
// a draw per frame.  The strip chart draws the stream's envelopes of the
// run's history instead (strip.js).  A recording is reviewed in the same
// views: the server sends its envelope for the strip chart and the window
// of scans the other views show, which goes into the ring in place of the
// stream's blocks.
"use strict";

const Views = (() => {
  const COLOURS = ["#0b57d0", "#c5221f", "#188038", "#e37400", "#9334e6", "#007b83",
    "#b31412", "#5f6368"];
  const MOST_VALUES = 1 << 22;  // every channel's ring together
  const MOST_POINTS = 4096;     // a trace longer than this is drawn as min/max pairs

  const ring = { channels: 0, rate: 0, capacity: 0, values: [], newest: 0, oldest: 0 };
  const view = {
    kind: "plot", paused: false, meter: false, fps: 30, lastDraw: 0, frames: 0,
    frameCount: 0, frameTimes: [], plot: null, plotKind: "",
    shown: [], colours: [], offsets: [],
    scope: null,       // the last trace drawn: {times, traces, trigger, level, rising}
    frequency: null,   // the last peaks: [{channel, hz, volts}]
    meterFigures: null,  // the last figures per channel
    strip: null,       // the last strip chart: {start, end, scans, columns, low, high}
    xy: null,          // the last XY figure: {x, y, channels, scans, xs, ys} (xs, ys as drawn)
    armed: true,       // single mode: waiting for its one trigger
    channelNumbers: [],
    review: null,      // the recording reviewed: {file, info, io, at, first, count}
  };

  const $ = (id) => document.getElementById(id);

  // ---- The ring of scans ---------------------------------------------------------

  // A ring of at least `least` scans per channel (a reviewed window).
  function reset(channels, rate, least = 0) {
    ring.channels = channels;
    ring.rate = rate;
    const wanted = Math.max(1 << 16, Math.ceil(rate * 4), least);
    ring.capacity = Math.min(wanted, Math.floor(MOST_VALUES / Math.max(1, channels)));
    ring.values = Array.from({ length: channels }, () => new Float64Array(ring.capacity));
    ring.newest = ring.oldest = 0;
    fitChannels(channels);
  }

  // Each channel's show, colour and offset, kept for the channels there were.
  function fitChannels(channels) {
    ring.channels = channels;
    view.shown = Array.from({ length: channels }, (_, c) => view.shown[c] ?? true);
    view.colours = Array.from({ length: channels }, (_, c) => view.colours[c] ?? COLOURS[c % COLOURS.length]);
    view.offsets = Array.from({ length: channels }, (_, c) => view.offsets[c] ?? 0);
    buildChannelControls();
  }

  // A block of the stream (kind 2): its scans into the ring.  Scan numbers
  // are kept, so a gap (dropped blocks) starts the ring afresh rather than
  // joining two stretches of time.
  function takeBlock(dataView) {
    if (view.review) return;  // the ring holds the recording's window
    fillRing(dataView);
  }

  function fillRing(dataView) {
    const channels = dataView.getUint32(4, true), scans = dataView.getUint32(8, true);
    const first = dataView.getFloat64(16, true), rate = dataView.getFloat64(24, true);
    if (channels !== ring.channels || rate !== ring.rate) reset(channels, rate);
    if (first !== ring.newest) ring.oldest = ring.newest = first;
    const volts = new Float64Array(dataView.buffer, dataView.byteOffset + 40, channels * scans);
    for (let s = 0; s < scans; ++s) {
      const at = (first + s) % ring.capacity;
      for (let c = 0; c < channels; ++c) ring.values[c][at] = volts[s * channels + c];
    }
    ring.newest = first + scans;
    ring.oldest = Math.max(ring.oldest, ring.newest - ring.capacity);
  }

  // Scans [from, to) of one channel, oldest first.
  function span(channel, from, to) {
    const out = new Float64Array(Math.max(0, to - from));
    const values = ring.values[channel];
    for (let i = 0; i < out.length; ++i) out[i] = values[(from + i) % ring.capacity];
    return out;
  }

  // ---- Controls ---------------------------------------------------------------------

  function number(id, fallback) {
    const value = Number($(id).value);
    return Number.isFinite(value) ? value : fallback;
  }

  // The choices of a channel (the trigger's, XY's axes), keeping the one
  // chosen while it is still there.
  function fillChannelChoice(select, fallback) {
    const kept = select.value;
    select.replaceChildren();
    for (let c = 0; c < ring.channels; ++c) {
      const option = document.createElement("option");
      option.value = String(c);
      option.textContent = nameOf(c);
      select.append(option);
    }
    if (kept !== "" && Number(kept) < ring.channels) select.value = kept;
    else if (fallback < ring.channels) select.value = String(fallback);
  }

  function buildChannelControls() {
    const holder = $("channel-controls");
    holder.replaceChildren();
    fillChannelChoice($("trig-channel"), 0);
    fillChannelChoice($("xy-x"), 0);
    fillChannelChoice($("xy-y"), 1);
    for (let c = 0; c < ring.channels; ++c) {
      const name = nameOf(c);
      const row = document.createElement("span");
      row.className = "channel-control";
      const show = document.createElement("input");
      show.type = "checkbox";
      show.checked = view.shown[c];
      show.id = `show-${c}`;
      show.addEventListener("change", () => { view.shown[c] = show.checked; view.plotKind = ""; });
      const label = document.createElement("label");
      label.htmlFor = show.id;
      label.textContent = ` ${name} `;
      const colour = document.createElement("input");
      colour.type = "color";
      colour.value = view.colours[c];
      colour.setAttribute("aria-label", `${name} colour`);
      colour.addEventListener("change", () => { view.colours[c] = colour.value; view.plotKind = ""; });
      const offset = document.createElement("input");
      offset.type = "number";
      offset.step = "any";
      offset.size = 5;
      offset.value = String(view.offsets[c]);
      offset.setAttribute("aria-label", `${name} offset (V)`);
      offset.addEventListener("change", () => { view.offsets[c] = Number(offset.value) || 0; });
      row.append(show, label, colour, offset);
      holder.append(row);
    }
  }

  function setKind(kind) {
    view.kind = kind;
    $("scope-controls").hidden = kind !== "scope";
    $("cursor-controls").hidden = kind !== "scope";
    $("frequency-controls").hidden = kind !== "frequency";
    $("strip-controls").hidden = kind !== "strip" || view.review !== null;  // the live run's span
    $("xy-controls").hidden = kind !== "xy";
    $("channel-controls").hidden = kind === "plot" || kind === "xy";
    $("plots").hidden = kind !== "plot";
    $("view-plot").hidden = kind === "plot" || kind === "xy";
    $("xy-plot").hidden = kind !== "xy";
    view.plotKind = "";
  }

  // ---- Drawing -----------------------------------------------------------------------

  function channelNames() {
    return Array.from({ length: ring.channels }, (_, c) => nameOf(c));
  }

  // A channel's name: the live run's "ch3", or the recording's column name.
  function nameOf(c) {
    if (view.review) return view.review.info.columns[c] ?? `value ${c}`;
    return `ch${view.channelNumbers[c] ?? c}`;
  }

  function plotOptions(kind, width) {
    const high = document.body.classList.contains("high-contrast");
    if (kind === "strip") {
      const options = Strip.options(channelNames(), width, { high, colours: view.colours, shown: view.shown,
        title: "strip chart (V; drag to zoom in time, double-click to reset)" });
      options.hooks = { setSelect: [(u) => { if (u.select.width > 0) view.zoomed = true; }, zoomRecording] };
      return options;
    }
    const axis = { stroke: high ? "#ffffff" : "#1a1a1a", grid: { stroke: high ? "#666" : "#e4e4e4" } };
    const series = [{ label: kind === "frequency" ? "Hz" : "s" }];
    for (let c = 0; c < ring.channels; ++c)
      series.push({ label: nameOf(c), stroke: view.colours[c], width: 1,
        show: view.shown[c], points: { show: false } });
    const dB = kind === "frequency" && $("fft-scale").value === "db";
    return {
      width, height: 320,
      title: kind === "scope" ? "scope (V; drag to zoom, double-click to reset)"
        : `frequency view (${dB ? "dB re 1 V" : "V peak"})`,
      scales: { x: { time: false } },
      // Dragging zooms on both axes (kept until a double-click); the legend
      // shows the values under the cursor.
      cursor: { drag: { x: true, y: true, uni: 20 } },
      hooks: { setSelect: [(u) => { if (u.select.width > 0 || u.select.height > 0) view.zoomed = true; }],
        draw: kind === "scope" ? [Cursors.drawHook] : [] },
      axes: [Object.assign({ label: kind === "frequency" ? "Hz"
        : view.review ? "s from the recording's start" : "s from the trigger" }, axis), axis],
      series,
    };
  }

  function ensurePlot(kind) {
    if (view.plot && view.plotKind === kind && view.plotChannels === ring.channels) return;
    if (view.plot) view.plot.destroy();
    const holder = $("view-plot");
    holder.replaceChildren();
    const width = Math.max(300, Math.min(1600, holder.clientWidth || 900));
    view.plot = new uPlot(plotOptions(kind, width), [[]], holder);
    view.zoomed = false;
    view.plotKind = kind;
    view.plotChannels = ring.channels;
  }

  // Reduces a long trace to min/max pairs per column, so a frame costs the
  // same whatever the rate.
  function decimate(times, traces) {
    const n = times.length;
    if (n <= MOST_POINTS) return [times, ...traces];
    const columns = MOST_POINTS / 2;
    const x = new Float64Array(columns * 2);
    const ys = traces.map(() => new Float64Array(columns * 2));
    for (let col = 0; col < columns; ++col) {
      const from = Math.floor((col * n) / columns), to = Math.floor(((col + 1) * n) / columns);
      x[2 * col] = times[from];
      x[2 * col + 1] = times[to - 1];
      traces.forEach((trace, t) => {
        let low = Infinity, high = -Infinity;
        for (let i = from; i < to; ++i) { low = Math.min(low, trace[i]); high = Math.max(high, trace[i]); }
        ys[t][2 * col] = low;
        ys[t][2 * col + 1] = high;
      });
    }
    return [x, ...ys];
  }

  // The scope: the newest stretch of `time span` seconds around a trigger
  // of the channel chosen, `pre` of it before the trigger.  Auto shows the
  // newest stretch when no trigger comes; normal keeps the last triggered
  // one; single stops after one until armed again.
  function drawScope() {
    if (view.review) return drawWindow();
    const rate = ring.rate;
    const total = Math.max(2, Math.round(number("span", 0.05) * rate));
    const pre = Math.round((total * Math.min(100, Math.max(0, number("trig-pre", 20)))) / 100);
    const channel = Number($("trig-channel").value || 0);
    const level = number("trig-level", 0);
    const rising = $("trig-slope").value === "rising";
    const mode = $("trig-mode").value;
    if (mode === "single" && !view.armed) return false;
    const held = ring.newest - ring.oldest;
    // Auto draws what it holds while the ring fills (or after a gap).
    if (held < total && (mode !== "auto" || held < 2)) return false;
    if (held < total) return drawUntriggered(held, rate);
    const values = ring.values[channel];
    // Searched in the newest stretch that leaves a whole trace after the trigger.
    const from = Math.max(ring.oldest + pre, ring.newest - total * 4);
    const to = ring.newest - (total - pre) + 1;
    const searched = span(channel, from - 1, to);
    const found = Measure.findTrigger(searched, 1, searched.length, level, rising,
      Math.abs(level) * 0.01 + 0.005);
    let trigger;
    if (found >= 0) trigger = from - 1 + found;
    else if (mode === "auto") trigger = ring.newest - (total - pre);
    else return false;
    if (mode === "single") {
      view.armed = false;
      $("trig-state").value = "stopped: arm again for the next trigger";
    } else {
      $("trig-state").value = found >= 0 ? "triggered" : "no trigger (auto)";
    }
    const times = new Float64Array(total);
    for (let i = 0; i < total; ++i) times[i] = (i - pre) / rate;
    const traces = [];
    for (let c = 0; c < ring.channels; ++c) {
      const trace = span(c, trigger - pre, trigger - pre + total);
      if (view.offsets[c]) for (let i = 0; i < total; ++i) trace[i] += view.offsets[c];
      traces.push(trace);
    }
    view.scope = { times, traces, trigger: found >= 0 ? pre : -1, level, rising, channel };
    ensurePlot("scope");
    view.plot.setData(decimate(times, traces), !view.zoomed);
    Cursors.afterDraw(view.plot);
    return true;
  }

  // The newest `count` scans, untriggered (auto mode while the ring fills).
  function drawUntriggered(count, rate) {
    const times = new Float64Array(count);
    for (let i = 0; i < count; ++i) times[i] = (i - count) / rate;
    const traces = [];
    for (let c = 0; c < ring.channels; ++c) {
      const trace = span(c, ring.newest - count, ring.newest);
      if (view.offsets[c]) for (let i = 0; i < count; ++i) trace[i] += view.offsets[c];
      traces.push(trace);
    }
    view.scope = { times, traces, trigger: -1, level: null, rising: null, channel: null };
    $("trig-state").value = "filling";
    ensurePlot("scope");
    view.plot.setData(decimate(times, traces), !view.zoomed);
    Cursors.afterDraw(view.plot);
    return true;
  }

  function drawFrequency() {
    // The points asked, or while the ring fills (or after a gap) the most
    // it holds in a power of two.
    let size = Number($("fft-size").value);
    while (size > 256 && ring.newest - ring.oldest < size) size /= 2;
    if (ring.newest - ring.oldest < size) return false;
    const windowName = $("fft-window").value;
    const dB = $("fft-scale").value === "db";
    const data = [];
    const peaks = [];
    for (let c = 0; c < ring.channels; ++c) {
      const bins = Measure.amplitudes(span(c, ring.newest - size, ring.newest), ring.rate, windowName);
      if (!data.length) data.push(bins.hz);
      data.push(dB ? bins.volts.map((v) => 20 * Math.log10(Math.max(v, 1e-9))) : bins.volts);
      const top = Measure.peak(bins);
      const channel = view.review ? nameOf(c) : view.channelNumbers[c] ?? c;
      peaks.push({ channel, hz: top.hz, volts: top.volts });
    }
    view.frequency = peaks;
    $("peak").value = peaks.filter((_, c) => view.shown[c])
      .map((p) => `${view.review ? p.channel : "ch" + p.channel}: ` +
        `${p.hz.toFixed(2)} Hz, ${p.volts.toFixed(4)} V`)
      .join(" · ");
    ensurePlot("frequency");
    view.plot.setData(data, !view.zoomed);
    return true;
  }

  // The strip chart: an envelope of the run's history (kind 1) as it comes,
  // when the strip chart is shown; false when the envelope is not for it.
  function takeEnvelope(dataView) {
    if (view.kind !== "strip") return false;
    if (view.paused || view.review) return true;
    const envelope = Strip.decode(dataView);
    if (envelope.channels !== ring.channels) fitChannels(envelope.channels);
    drawStrip(envelope);
    countFrame(performance.now());
    return true;
  }

  function drawStrip(envelope) {
    const plain = (arrays) => arrays.map((values) => Array.from(values));
    view.strip = { start: envelope.start, end: envelope.end, scans: envelope.scans,
      columns: envelope.columns, low: plain(envelope.low), high: plain(envelope.high) };
    ensurePlot("strip");
    view.plot.setData(Strip.data(envelope), !view.zoomed);
  }

  // The XY view: the newest `span` seconds of one channel against another.
  function drawXY() {
    const wanted = Math.max(2, Math.round(number("xy-span", 0.02) * ring.rate));
    const scans = Math.min(ring.newest - ring.oldest, wanted);
    if (scans < 2) return false;
    const x = Number($("xy-x").value || 0), y = Number($("xy-y").value || 0);
    const xs = span(x, ring.newest - scans, ring.newest), ys = span(y, ring.newest - scans, ring.newest);
    if (view.offsets[x]) for (let i = 0; i < scans; ++i) xs[i] += view.offsets[x];
    if (view.offsets[y]) for (let i = 0; i < scans; ++i) ys[i] += view.offsets[y];
    const names = channelNames();
    const high = document.body.classList.contains("high-contrast");
    const drawn = XY.draw($("xy-plot"), xs, ys, { high, colour: view.colours[y], xName: names[x], yName: names[y] });
    view.xy = { x, y, scans, xs: drawn.x, ys: drawn.y };
    return true;
  }

  const FIGURES = [["mean", "V"], ["min", "V"], ["max", "V"], ["rms", "V"], ["pp", "V"], ["hz", "Hz"]];

  function drawMeter() {
    const scans = Math.min(ring.newest - ring.oldest, Math.max(256, Math.round(ring.rate)));
    if (scans < 2) return;
    const body = $("meter-rows");
    if (body.children.length !== ring.channels) {
      body.replaceChildren();
      for (let c = 0; c < ring.channels; ++c) {
        const row = document.createElement("tr");
        const name = document.createElement("th");
        name.scope = "row";
        name.textContent = nameOf(c);
        row.append(name);
        for (const [key] of FIGURES) {
          const cell = document.createElement("td");
          cell.id = `meter-${c}-${key}`;
          row.append(cell);
        }
        body.append(row);
      }
    }
    view.meterFigures = [];
    for (let c = 0; c < ring.channels; ++c) {
      const values = span(c, ring.newest - scans, ring.newest);
      const figures = Measure.stats(values);
      figures.hz = Measure.frequency(values, ring.rate);
      view.meterFigures.push(figures);
      for (const [key, unit] of FIGURES) {
        const cell = $(`meter-${c}-${key}`);
        const value = figures[key];
        cell.dataset.value = String(value);
        cell.textContent = Number.isFinite(value)
          ? `${value.toFixed(unit === "Hz" ? 2 : 4)} ${unit}` : "-";
      }
    }
  }

  // ---- Review of a recording ------------------------------------------------------------

  // The scans the view shown needs: the scope's time span, the frequency
  // view's points, XY's time span, the meter's second.
  function reviewNeed(rate) {
    let need = 2;
    if (view.kind === "scope") need = Math.round(number("span", 0.05) * rate);
    else if (view.kind === "frequency") need = Number($("fft-size").value);
    else if (view.kind === "xy") need = Math.round(number("xy-span", 0.02) * rate);
    if (view.meter) need = Math.max(need, Math.round(rate));
    return Math.max(2, need);
  }

  function showReviewWindow() {
    const r = view.review, rate = r.rate;
    $("review-window").value = `scans ${r.first} to ${r.first + r.count - 1} ` +
      `(${(r.first / rate).toFixed(4)} s to ${((r.first + r.count) / rate).toFixed(4)} s)`;
  }

  // The window the view shown needs, from the second `From` tells, into the
  // ring: at most what the server sends at once, ending at the recording's end.
  async function loadWindow() {
    const r = view.review;
    if (!r || view.kind === "plot" || view.kind === "strip") return;
    const info = r.info, rate = r.rate;
    const most = Math.floor((1 << 21) / info.values);
    const count = Math.min(reviewNeed(rate), info.scans, most);
    const first = Math.max(0, Math.min(Math.round(number("review-at", 0) * rate), info.scans - count));
    if (count < 1) return;
    try {
      const block = await r.io.bytes(`/api/recordings/${encodeURIComponent(r.file)}/scans?first=${first}&count=${count}`);
      if (view.review !== r) return;
      reset(info.values, rate, count);  // a window of its own, not joined to another
      fillRing(block);
      Object.assign(r, { first, count });
      showReviewWindow();
      view.plotKind = "";
    } catch (error) {
      r.io.error(error.message);
    }
  }

  // The strip chart of the whole recording, or of the stretch from `from` to
  // `to` seconds (a drag zooms in: the server makes the envelope of that
  // stretch at the plot's width, down to single scans); a click on it moves
  // the window of the other views there.
  async function loadOverview(from, to) {
    const r = view.review;
    if (!r || view.kind !== "strip") return;
    const width = Math.max(300, Math.min(1600, $("view-plot").clientWidth || 900));
    let range = "";
    if (from !== undefined) {
      const first = Math.max(0, Math.floor(from * r.rate));
      const last = Math.min(r.info.scans, Math.ceil(to * r.rate));
      if (last - first < 2) return;
      range = `&first=${first}&count=${last - first}`;
    }
    try {
      const bytes = await r.io.bytes(`/api/recordings/${encodeURIComponent(r.file)}/envelope` +
        `?columns=${Math.min(4096, width)}${range}`);
      if (view.review !== r || view.kind !== "strip") return;
      const envelope = Strip.decode(bytes);
      ring.rate = 0;  // the ring holds no window now
      fitChannels(envelope.channels);
      drawStrip(envelope);
    } catch (error) {
      r.io.error(error.message);
    }
  }

  function reviewChanged() {
    if (!view.review) return;
    if (view.kind === "strip") loadOverview();
    else loadWindow();
  }

  async function openReview(file, io) {
    let info;
    try {
      info = await io.json(`/api/recordings/${encodeURIComponent(file)}/info`);
    } catch (error) {
      io.error(error.message);
      return;
    }
    io.error("");
    view.review = { file, info, io, rate: info.scan_rate_hz || 1, first: 0, count: 0 };
    ring.channels = 0;
    ring.newest = ring.oldest = 0;
    $("review-bar").hidden = false;
    $("review-file").value = file;
    $("review-facts").value = `${info.scans} scans of ${info.values} values` +
      (info.scan_rate_hz ? ` at ${info.scan_rate_hz} scans/s` : " (rate not told: times count scans)") +
      ` · ${info.format} · ${info.unit}`;
    $("review-at").value = "0";
    if (view.kind === "plot") $("view").value = "strip";
    setKind($("view").value);
    reviewChanged();
  }

  function closeReview() {
    view.review = null;
    $("review-bar").hidden = true;
    ring.channels = 0;
    ring.newest = ring.oldest = 0;
    view.strip = view.scope = null;
    setKind(view.kind);
    if (view.onWishes) view.onWishes(wishes());
  }

  // Moves the window a whole window earlier or later.
  function stepReview(direction) {
    const r = view.review;
    if (!r) return;
    const seconds = Math.max(r.count, reviewNeed(r.rate)) / r.rate;
    $("review-at").value = String(Math.max(0, number("review-at", 0) + direction * seconds));
    loadWindow();
  }

  // The scope of a recording: its window as it is, from its first scan
  // (the window is placed with "From", not by a trigger).
  function drawWindow() {
    const rate = ring.rate, count = ring.newest - ring.oldest;
    if (count < 2) return false;
    const times = new Float64Array(count);
    for (let i = 0; i < count; ++i) times[i] = (ring.oldest + i) / rate;
    const traces = [];
    for (let c = 0; c < ring.channels; ++c) {
      const trace = span(c, ring.oldest, ring.newest);
      if (view.offsets[c]) for (let i = 0; i < count; ++i) trace[i] += view.offsets[c];
      traces.push(trace);
    }
    view.scope = { times, traces, trigger: -1, level: null, rising: null, channel: null, first: ring.oldest };
    $("trig-state").value = "reviewing a recording";
    ensurePlot("scope");
    view.plot.setData(decimate(times, traces), !view.zoomed);
    Cursors.afterDraw(view.plot);
    return true;
  }

  function countFrame(now) {
    view.frameTimes.push(now);
    while (view.frameTimes.length && now - view.frameTimes[0] > 2000) view.frameTimes.shift();
    const seconds = (now - view.frameTimes[0]) / 1000;
    const rate = seconds > 0.5 ? (view.frameTimes.length - 1) / seconds : 0;
    $("view-fps").value = rate.toFixed(1);
    view.frames += 1;
  }

  // One frame at the rate chosen: the view shown and the meter.
  function frame(now) {
    requestAnimationFrame(frame);
    if (now - view.lastDraw < 1000 / view.fps - 2) return;
    view.lastDraw = now;
    if (view.paused || !ring.channels) return;
    let drawn = false;
    if (view.kind === "scope") drawn = drawScope();
    else if (view.kind === "frequency") drawn = drawFrequency();
    else if (view.kind === "xy") drawn = drawXY();
    if (view.meter && now - (view.lastMeter || 0) > 250) {
      view.lastMeter = now;
      drawMeter();
    }
    if (drawn) countFrame(now);
  }

  function wantsBlocks() {
    return (view.kind !== "plot" && view.kind !== "strip") || view.meter;
  }

  // What the stream is to send: whole blocks, and the envelope's span (the
  // strip chart's seconds of history; 0 the display window).
  function wishes() {
    return { blocks: wantsBlocks(), span: view.kind === "strip" ? Number($("strip-span").value) : 0 };
  }

  // The same as the stream's query ("&blocks=1&span=600").
  function wishesQuery() {
    const { blocks, span: seconds } = wishes();
    return (blocks ? "&blocks=1" : "") + (seconds ? `&span=${seconds}` : "");
  }

  // A drag over the strip chart of a recording: the envelope of that
  // stretch, from the server.
  function zoomRecording(u) {
    if (!view.review || view.kind !== "strip" || u.select.width < 3) return;
    loadOverview(u.posToVal(u.select.left, "x"), u.posToVal(u.select.left + u.select.width, "x"));
  }

  // Where the mouse went down on the plot: a click is a press and release
  // in one place, not the end of a drag.
  let pressedAt = null;

  // A click on the strip chart of a recording: the other views' window
  // starts there.
  function placeReview(event) {
    const moved = pressedAt && Math.hypot(event.clientX - pressedAt.x, event.clientY - pressedAt.y) > 3;
    if (!view.review || view.kind !== "strip" || !view.plot || moved) return;
    const rect = view.plot.over.getBoundingClientRect();
    const t = view.plot.posToVal(event.clientX - rect.left, "x");
    if (!Number.isFinite(t)) return;
    $("review-at").value = String(Math.max(0, Number(t.toFixed(6))));
    $("review-window").value = `the other views start at ${Strip.clock(Math.max(0, t), 3)}`;
  }

  function wire(onWishes) {
    view.onWishes = onWishes;
    $("view").addEventListener("change", () => {
      setKind($("view").value);
      onWishes(wishes());
      reviewChanged();
    });
    $("strip-span").addEventListener("change", () => { view.zoomed = false; onWishes(wishes()); });
    $("meter-on").addEventListener("change", () => {
      view.meter = $("meter-on").checked;
      $("meter").hidden = !view.meter;
      onWishes(wishes());
      reviewChanged();
    });
    for (const id of ["span", "fft-size", "xy-span", "review-at"]) $(id).addEventListener("change", reviewChanged);
    $("review-earlier").addEventListener("click", () => stepReview(-1));
    $("review-later").addEventListener("click", () => stepReview(1));
    $("review-close").addEventListener("click", closeReview);
    $("view-plot").addEventListener("mousedown", (event) => { pressedAt = { x: event.clientX, y: event.clientY }; });
    $("view-plot").addEventListener("click", placeReview);
    $("pause").addEventListener("click", () => {
      view.paused = !view.paused;
      $("pause").setAttribute("aria-pressed", String(view.paused));
      $("pause").textContent = view.paused ? "Resume" : "Pause";
    });
    $("view-plot").addEventListener("dblclick", () => {
      view.zoomed = false;
      if (view.review && view.kind === "strip") loadOverview();
    });
    $("arm").addEventListener("click", () => { view.armed = true; $("trig-state").value = "armed"; });
    $("view-fps-choice").addEventListener("change", () => { view.fps = Number($("view-fps-choice").value); });
    for (const id of ["fft-scale", "fft-window"]) $(id).addEventListener("change", () => { view.plotKind = ""; });
    Cursors.wire(() => (view.kind === "scope" && view.plotKind === "scope" ? view.plot : null), $("view-plot"));
    view.meter = false;
    setKind("plot");
    requestAnimationFrame(frame);
  }

  function setChannelNumbers(numbers) {
    if (numbers.join() === view.channelNumbers.join()) return;
    view.channelNumbers = numbers;
    if (ring.channels) buildChannelControls();
    view.plotKind = "";
    $("meter-rows").replaceChildren();
  }

  // The page's own figures, for whoever drives it (the browser test).
  window.mirbaxViews = view;

  return { takeBlock, takeEnvelope, wire, wishesQuery, setChannelNumbers, openReview,
    reset: () => { ring.channels = 0; } };
})();
