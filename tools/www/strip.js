// The strip chart: minutes to hours of a run, or a whole recording, as the
// band between each column's lowest and highest value, every channel on one
// time axis.  It draws the envelopes the server makes (the stream's
// envelope messages over the run's history, or a recording's envelope), so
// the page holds one column per pixel whatever the length.
"use strict";

const Strip = (() => {
  // An envelope message (kind 1, docs/server.md): per channel the lows and
  // highs of `columns` columns from `start` to `end` seconds.
  function decode(dataView) {
    const channels = dataView.getUint32(4, true), columns = dataView.getUint32(8, true);
    const start = dataView.getFloat64(16, true), end = dataView.getFloat64(24, true);
    const scans = dataView.getFloat64(32, true);
    const values = new Float32Array(dataView.buffer, dataView.byteOffset + 40, channels * columns * 2);
    const times = new Float64Array(columns);
    for (let i = 0; i < columns; ++i) times[i] = start + ((end - start) * i) / Math.max(1, columns);
    const low = [], high = [];
    for (let c = 0; c < channels; ++c) {
      const l = new Float64Array(columns), h = new Float64Array(columns);
      for (let i = 0; i < columns; ++i) {
        l[i] = values[(c * columns + i) * 2];
        h[i] = values[(c * columns + i) * 2 + 1];
      }
      low.push(l);
      high.push(h);
    }
    return { channels, columns, start, end, scans, times, low, high };
  }

  // "1:02:03" or "2:03" from seconds, with `decimals` places of a second.
  function clock(seconds, decimals = 0) {
    const scale = 10 ** decimals;
    const total = Math.round(seconds * scale);  // in 10^-decimals s, rounded once
    const whole = Math.floor(total / scale);
    const h = Math.floor(whole / 3600), m = Math.floor((whole % 3600) / 60);
    const fraction = decimals ? "." + String(total % scale).padStart(decimals, "0") : "";
    const two = (n) => String(n).padStart(2, "0");
    const secondsText = two(whole % 60) + fraction;
    return h ? `${h}:${two(m)}:${secondsText}` : `${m}:${secondsText}`;
  }

  // The places of a second that tell ticks `step` seconds apart.
  function decimalsFor(step) {
    let decimals = 0;
    while (decimals < 6 && Math.abs(step * 10 ** decimals - Math.round(step * 10 ** decimals)) > 1e-6) ++decimals;
    return decimals;
  }

  function translucent(colour, alpha) {
    const n = parseInt(colour.slice(1), 16);
    return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${alpha})`;
  }

  // uPlot options for `names` channels: a low and a high series each, the
  // band between them filled.  `look`: {high (contrast), colours, shown, title}.
  function options(names, width, look) {
    const axis = { stroke: look.high ? "#ffffff" : "#1a1a1a",
      grid: { stroke: look.high ? "#666" : "#e4e4e4" } };
    const series = [{ label: "time", value: (u, v) => (v == null ? "-" : clock(v, 3)) }];
    const bands = [];
    names.forEach((name, c) => {
      const stroke = look.colours[c];
      series.push({ label: `${name} min`, stroke, width: 1, show: look.shown[c], points: { show: false } });
      series.push({ label: `${name} max`, stroke, width: 1, show: look.shown[c], points: { show: false } });
      bands.push({ series: [2 * c + 2, 2 * c + 1], fill: translucent(stroke, look.high ? 0.45 : 0.25) });
    });
    return {
      width, height: 320, title: look.title,
      scales: { x: { time: false } },
      cursor: { drag: { x: true, y: false } },
      axes: [Object.assign({ label: "time from the start (h:mm:ss)",
        values: (u, ticks) => ticks.map((t) => clock(t, decimalsFor(ticks[1] - ticks[0] || 1))) }, axis), Object.assign({ label: "V" }, axis)],
      series, bands,
    };
  }

  function data(envelope) {
    const out = [envelope.times];
    for (let c = 0; c < envelope.channels; ++c) out.push(envelope.low[c], envelope.high[c]);
    return out;
  }

  return { decode, clock, options, data };
})();
