// The XY view: one channel against another (a Lissajous figure, a
// characteristic curve), drawn on a canvas of its own with both axes on
// the same scale, so a circle looks round.
"use strict";

const XY = (() => {
  const MOST_POINTS = 8192;  // a longer stretch is drawn through every k-th scan

  // A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks over `span`.
  function tickStep(span, count) {
    const raw = span / count;
    const power = 10 ** Math.floor(Math.log10(raw));
    return [1, 2, 5, 10].map((f) => f * power).find((step) => step >= raw);
  }

  // The points drawn: every k-th scan of (xs, ys) so at most MOST_POINTS.
  function thin(xs, ys) {
    const step = Math.max(1, Math.ceil(xs.length / MOST_POINTS));
    const x = [], y = [];
    for (let i = 0; i < xs.length; i += step) {
      x.push(xs[i]);
      y.push(ys[i]);
    }
    return { x, y };
  }

  // Draws (xs, ys) on `canvas`; `look`: {high, colour, xName, yName}.  The
  // square shown is centred on the data with room of a twentieth around it.
  function draw(canvas, xs, ys, look) {
    const { x, y } = thin(xs, ys);
    const context = canvas.getContext("2d");
    const size = canvas.width, margin = 48, inner = size - 2 * margin;
    const fg = look.high ? "#ffffff" : "#1a1a1a", grid = look.high ? "#666666" : "#e4e4e4";
    context.fillStyle = look.high ? "#000000" : "#ffffff";
    context.fillRect(0, 0, size, canvas.height);
    let lowX = Math.min(...x), highX = Math.max(...x), lowY = Math.min(...y), highY = Math.max(...y);
    const half = Math.max(highX - lowX, highY - lowY, 1e-3) * 0.55;
    const midX = (lowX + highX) / 2, midY = (lowY + highY) / 2;
    lowX = midX - half; highX = midX + half; lowY = midY - half; highY = midY + half;
    const px = (v) => margin + ((v - lowX) / (highX - lowX)) * inner;
    const py = (v) => margin + inner - ((v - lowY) / (highY - lowY)) * inner;
    const step = tickStep(2 * half, 6);
    context.font = "12px system-ui, sans-serif";
    context.lineWidth = 1;
    for (const [low, high, vertical] of [[lowX, highX, true], [lowY, highY, false]]) {
      for (let t = Math.ceil(low / step) * step; t <= high; t += step) {
        const label = Number(t.toPrecision(6)).toString();
        context.strokeStyle = grid;
        context.beginPath();
        if (vertical) { context.moveTo(px(t), margin); context.lineTo(px(t), margin + inner); }
        else { context.moveTo(margin, py(t)); context.lineTo(margin + inner, py(t)); }
        context.stroke();
        context.fillStyle = fg;
        if (vertical) context.fillText(label, px(t) - 10, margin + inner + 16);
        else context.fillText(label, 4, py(t) + 4);
      }
    }
    context.strokeStyle = fg;
    context.strokeRect(margin, margin, inner, inner);
    context.fillText(`X: ${look.xName} (V)`, margin + inner / 2 - 30, size - 6);
    context.fillText(`Y: ${look.yName} (V)`, margin, margin - 10);
    context.strokeStyle = look.colour;
    context.beginPath();
    x.forEach((value, i) => (i ? context.lineTo(px(value), py(y[i])) : context.moveTo(px(value), py(y[i]))));
    context.stroke();
    return { x, y };
  }

  return { draw };
})();
