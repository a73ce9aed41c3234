// Measurements on sampled volts, shared by the panel's views: the meter's
// figures, the scope's trigger search, and the frequency view (a radix-2 FFT with
// the usual windows).  Pure functions of arrays; nothing here touches the
// page, so each can be checked on its own.
"use strict";

const Measure = (() => {
  // Mean, lowest, highest, RMS and peak-to-peak of `values`.
  function stats(values) {
    let sum = 0, squares = 0, min = Infinity, max = -Infinity;
    for (const v of values) {
      sum += v;
      squares += v * v;
      if (v < min) min = v;
      if (v > max) max = v;
    }
    const n = values.length;
    return { mean: sum / n, min, max, rms: Math.sqrt(squares / n), pp: max - min };
  }

  // The signal's frequency from its crossings of the middle between its
  // extremes, with a hysteresis of a tenth of its span so noise does not
  // count as crossings; the crossing times are interpolated between
  // samples.  NaN with fewer than two rising crossings.
  function frequency(values, rate) {
    const { min, max } = stats(values);
    const middle = (min + max) / 2, band = (max - min) / 10;
    if (!(band > 0)) return NaN;
    let armed = false, first = NaN, last = NaN, crossings = 0;
    for (let i = 1; i < values.length; ++i) {
      if (values[i] < middle - band) armed = true;
      if (armed && values[i - 1] < middle && values[i] >= middle) {
        const t = i - 1 + (middle - values[i - 1]) / (values[i] - values[i - 1]);
        if (crossings === 0) first = t;
        last = t;
        ++crossings;
        armed = false;
      }
    }
    return crossings < 2 ? NaN : ((crossings - 1) * rate) / (last - first);
  }

  // The newest index i in [from, to) where `values` crosses `level` the way
  // asked (rising: values[i - 1] < level <= values[i]) after having been
  // beyond `hysteresis` on the other side; -1 when none.
  function findTrigger(values, from, to, level, rising, hysteresis) {
    const start = Math.max(1, from);
    let found = -1, armed = false;
    for (let i = start; i < to; ++i) {
      const before = values[i - 1], now = values[i];
      if (rising ? before < level - hysteresis : before > level + hysteresis) armed = true;
      const crossed = rising ? before < level && now >= level : before > level && now <= level;
      if (armed && crossed) {
        found = i;
        armed = false;
      }
    }
    return found;
  }

  // In-place radix-2 FFT of (re, im); the length a power of two.
  function fft(re, im) {
    const n = re.length;
    for (let i = 1, j = 0; i < n; ++i) {
      let bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) {
        [re[i], re[j]] = [re[j], re[i]];
        [im[i], im[j]] = [im[j], im[i]];
      }
    }
    for (let size = 2; size <= n; size <<= 1) {
      const angle = (-2 * Math.PI) / size;
      const wr = Math.cos(angle), wi = Math.sin(angle);
      for (let start = 0; start < n; start += size) {
        let cr = 1, ci = 0;
        for (let k = 0; k < size / 2; ++k) {
          const a = start + k, b = a + size / 2;
          const tr = re[b] * cr - im[b] * ci, ti = re[b] * ci + im[b] * cr;
          re[b] = re[a] - tr;
          im[b] = im[a] - ti;
          re[a] += tr;
          im[a] += ti;
          [cr, ci] = [cr * wr - ci * wi, cr * wi + ci * wr];
        }
      }
    }
  }

  // The window's weights: rectangular, Hann (fine frequency resolution) or
  // flat top (amplitudes true to 0.01 dB between bins).
  function windowOf(name, n) {
    const w = new Float64Array(n);
    const flatTop = [0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368];
    for (let i = 0; i < n; ++i) {
      const x = (2 * Math.PI * i) / n;
      if (name === "hann") w[i] = 0.5 - 0.5 * Math.cos(x);
      else if (name === "flattop")
        w[i] = flatTop.reduce((sum, a, k) => sum + (k % 2 ? -a : a) * Math.cos(k * x), 0);
      else w[i] = 1;
    }
    return w;
  }

  // The amplitudes (peak volts per frequency bin) of `values` sampled at
  // `rate`, mean removed, through the window named: {hz, volts} from bin 0
  // to n/2.
  function amplitudes(values, rate, windowName) {
    const n = values.length;
    const w = windowOf(windowName, n);
    const { mean } = stats(values);
    let gain = 0;
    const re = new Float64Array(n), im = new Float64Array(n);
    for (let i = 0; i < n; ++i) {
      re[i] = (values[i] - mean) * w[i];
      gain += w[i];
    }
    fft(re, im);
    const bins = n / 2 + 1;
    const hz = new Float64Array(bins), volts = new Float64Array(bins);
    for (let k = 0; k < bins; ++k) {
      hz[k] = (k * rate) / n;
      volts[k] = ((k === 0 || k === n / 2 ? 1 : 2) * Math.hypot(re[k], im[k])) / gain;
    }
    return { hz, volts };
  }

  // The strongest bin above 0 Hz: {hz, volts}.
  function peak(bins) {
    let best = 1;
    for (let k = 2; k < bins.volts.length; ++k) if (bins.volts[k] > bins.volts[best]) best = k;
    return { hz: bins.hz[best], volts: bins.volts[best] };
  }

  return { stats, frequency, findTrigger, fft, windowOf, amplitudes, peak };
})();
