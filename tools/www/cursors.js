// The scope's cursors: two time cursors and two voltage cursors, drawn over
// the plot, with their differences read out (Δt, 1/Δt, ΔV).  Their
// positions are in the plot's own units (seconds from the trigger, volts),
// set in their fields or by a click on the plot, so they stay on the
// signal's features while the trace is redrawn.
"use strict";

const Cursors = (() => {
  const cursors = { on: false, t1: NaN, t2: NaN, v1: NaN, v2: NaN, dt: NaN, hz: NaN, dv: NaN };
  const $ = (id) => document.getElementById(id);
  let plot = () => null;  // the scope's uPlot, when there is one

  function field(id) {
    const text = $(id).value;
    return text === "" ? NaN : Number(text);
  }

  // Seconds, hertz and volts with the prefix that suits them.
  function scaled(value, unit) {
    if (!Number.isFinite(value)) return "-";
    const magnitude = Math.abs(value);
    const [factor, prefix] = magnitude >= 1e6 ? [1e-6, "M"] : magnitude >= 1e3 && unit === "Hz" ? [1e-3, "k"]
      : magnitude >= 1 || magnitude === 0 ? [1, ""] : magnitude >= 1e-3 ? [1e3, "m"] : [1e6, "µ"];
    return `${(value * factor).toPrecision(5)} ${prefix}${unit}`;
  }

  function update() {
    for (const key of ["t1", "t2", "v1", "v2"]) cursors[key] = field(`cursor-${key}`);
    cursors.dt = cursors.t2 - cursors.t1;
    cursors.hz = cursors.dt ? 1 / Math.abs(cursors.dt) : NaN;
    cursors.dv = cursors.v2 - cursors.v1;
    $("cursor-dt").value = scaled(cursors.dt, "s");
    $("cursor-hz").value = scaled(cursors.hz, "Hz");
    $("cursor-dv").value = scaled(cursors.dv, "V");
    $("cursor-dt").dataset.value = String(cursors.dt);
    $("cursor-hz").dataset.value = String(cursors.hz);
    $("cursor-dv").dataset.value = String(cursors.dv);
    const u = plot();
    if (u) u.redraw(false, false);
  }

  function set(key, value) {
    $(`cursor-${key}`).value = String(Number(value.toPrecision(6)));
  }

  // Cursors turned on without positions go to a third and two thirds of
  // what the plot shows.
  function placeUnset(u) {
    const x = u.scales.x, y = u.scales.y;
    if (x.min == null || y.min == null) return;
    for (const [key, scale, share] of [["t1", x, 1 / 3], ["t2", x, 2 / 3], ["v1", y, 1 / 3], ["v2", y, 2 / 3]])
      if (!Number.isFinite(field(`cursor-${key}`))) set(key, scale.min + (scale.max - scale.min) * share);
  }

  // uPlot's draw hook: the four lines over the traces.
  function drawHook(u) {
    if (!cursors.on) return;
    const context = u.ctx, box = u.bbox;
    const high = document.body.classList.contains("high-contrast");
    context.save();
    context.lineWidth = Math.max(1, devicePixelRatio);
    context.setLineDash([6, 4]);
    context.font = `${12 * devicePixelRatio}px system-ui, sans-serif`;
    context.fillStyle = context.strokeStyle = high ? "#00ffff" : "#a0007a";
    for (const key of ["t1", "t2"]) {
      if (!Number.isFinite(cursors[key])) continue;
      const at = u.valToPos(cursors[key], "x", true);
      if (at < box.left || at > box.left + box.width) continue;
      context.beginPath();
      context.moveTo(at, box.top);
      context.lineTo(at, box.top + box.height);
      context.stroke();
      context.fillText(key, at + 3, box.top + 12 * devicePixelRatio);
    }
    for (const key of ["v1", "v2"]) {
      if (!Number.isFinite(cursors[key])) continue;
      const at = u.valToPos(cursors[key], "y", true);
      if (at < box.top || at > box.top + box.height) continue;
      context.beginPath();
      context.moveTo(box.left, at);
      context.lineTo(box.left + box.width, at);
      context.stroke();
      context.fillText(key.toUpperCase(), box.left + 3, at - 3);
    }
    context.restore();
  }

  // A click (not a drag) moves the nearer time cursor, with Shift the
  // nearer voltage cursor, to where it was.
  function onClick(event) {
    const u = plot();
    if (!cursors.on || !u || u.select.width > 2 || u.select.height > 2) return;
    const rect = u.over.getBoundingClientRect();
    const x = event.clientX - rect.left, y = event.clientY - rect.top;
    if (x < 0 || y < 0 || x > rect.width || y > rect.height) return;
    if (event.shiftKey) {
      const v = u.posToVal(y, "y");
      set(Math.abs(v - cursors.v1) <= Math.abs(v - cursors.v2) || !Number.isFinite(cursors.v2) ? "v1" : "v2", v);
    } else {
      const t = u.posToVal(x, "x");
      set(Math.abs(t - cursors.t1) <= Math.abs(t - cursors.t2) || !Number.isFinite(cursors.t2) ? "t1" : "t2", t);
    }
    update();
  }

  function wire(plotOf, holder) {
    plot = plotOf;
    $("cursors-on").addEventListener("change", () => {
      cursors.on = $("cursors-on").checked;
      const u = plot();
      if (cursors.on && u) placeUnset(u);
      update();
    });
    for (const key of ["t1", "t2", "v1", "v2"]) $(`cursor-${key}`).addEventListener("input", update);
    holder.addEventListener("click", onClick);
    update();
  }

  // After the scope drew: cursors turned on before there was a trace get
  // their places now.
  function afterDraw(u) {
    if (!cursors.on || ["t1", "t2", "v1", "v2"].every((key) => Number.isFinite(cursors[key]))) return;
    placeUnset(u);
    update();
  }

  window.mirbaxCursors = cursors;
  return { wire, drawHook, afterDraw };
})();
