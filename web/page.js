// The page: the form, the worker that runs marvolen-cli's commands, the results, the plot, the
// downloads, the address that holds the whole state, and window.marvolen for scripts.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const form = $('request');
  const OPTION_FIELDS = ['notation', 'ion', 'peptide', 'mods', 'charge', 'stop-fa', 'steps', 'precursor-peak',
    'product', 'product-charge', 'max-precursor-peak', 'product1-peak', 'product2', 'product2-charge',
    'product2-peak', 'product3', 'product3-charge', 'components', 'max-ions', 'user-element'];
  // Members of a request that choose what is printed; calculate always asks for JSON.
  const OUTPUT_MEMBERS = ['format', 'output', 'o', 'export', 'spectrum', 'no-progress'];

  // --- The worker ---

  const shared = typeof SharedArrayBuffer === 'function' && self.crossOriginIsolated;
  const control = shared ? new Int32Array(new SharedArrayBuffer(8)) : null;
  let worker = null;
  let nextId = 1;
  const pending = new Map(); // id -> {resolve, reject, onProgress}

  function startWorker() {
    worker = new Worker('worker.js');
    if (control) worker.postMessage({ type: 'control', buffer: control.buffer });
    worker.onmessage = (event) => {
      const m = event.data;
      const p = pending.get(m.id);
      if (!p) return;
      if (m.type === 'progress' || m.type === 'parked') {
        if (p.onProgress) p.onProgress(m.total, m.type === 'parked');
      } else if (m.type === 'done') {
        pending.delete(m.id);
        p.resolve(m);
      }
    };
    worker.onerror = (event) => {
      for (const p of pending.values()) p.reject(new Error('The calculation failed: ' + (event.message || 'worker error')));
      pending.clear();
      event.preventDefault();
      worker.terminate();
      startWorker();
    };
  }
  startWorker();

  // Runs command lines in turn in the worker; the later ones stop at the first one's cancel polls.
  function runCommands(commands, onProgress, cancelPolls) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, onProgress });
      worker.postMessage({ type: 'run', id, commands, cancelPolls });
    });
  }

  // Cancel: through the shared flag the worker stops at its next level and keeps what it reached;
  // without it (a page not served cross-origin isolated) the worker is ended and nothing is kept.
  function cancelRunning() {
    if (control) {
      Atomics.store(control, 0, 1);
      return;
    }
    worker.terminate();
    for (const p of pending.values()) {
      const e = new Error('Cancelled: the calculation was stopped before it finished.');
      e.cancelled = true;
      p.reject(e);
    }
    pending.clear();
    startWorker();
  }

  // --- Requests as command lines ---

  class RefusedRequest extends Error {
    constructor(message, option, status) {
      super(message);
      this.name = 'RefusedRequest';
      this.option = option; // the command line's option the message is about, 'formula', or ''
      this.status = status;
    }
  }

  // The command line of a request: {scan, formula, charge, ...} with members named as the options.
  function commandLine(request, output = []) {
    if (request === null || typeof request !== 'object') throw new RefusedRequest('A request is an object such as {scan: "regular", formula: "C6H12O6"}', '', 2);
    const scan = request.scan === undefined || request.scan === null || request.scan === '' ? 'regular' : String(request.scan);
    const args = [scan, ...output];
    for (const [key, value] of Object.entries(request)) {
      if (key === 'scan' || key === 'formula' || value === undefined || value === null || value === '' || value === false) continue;
      const name = '--' + key.replace(/_/g, '-');
      const values = Array.isArray(value) ? value : key.replace(/_/g, '-') === 'user-element' ? String(value).split(/\s*;\s*/) : [value];
      for (const v of values) {
        if (v === '' || v === null || v === undefined) continue;
        if (v === true) args.push(name);
        else args.push(name, String(v));
      }
    }
    args.push('--no-progress');
    if (request.formula !== undefined && request.formula !== null && request.formula !== '') args.push('--', String(request.formula));
    for (const a of args) if (a.includes('\0')) throw new RefusedRequest('A request may not hold a NUL character', '', 2);
    return args;
  }

  // The option a refusal's text names: "(the value of --charge: '0')", "(the value of FORMULA: ...)".
  function refusedOption(text) {
    let m = /\(the value of (--[a-z0-9-]+|FORMULA|PRODUCT)[:)]/.exec(text);
    if (m) return m[1] === 'FORMULA' ? 'formula' : m[1] === 'PRODUCT' ? 'product' : m[1].slice(2);
    m = /^(--[a-z0-9-]+)\b/m.exec(text) || /option '(--[a-z0-9-]+)'/.exec(text) || /^marvolen-cli [a-z-]+: (--[a-z0-9-]+)/m.exec(text);
    if (m) return m[1].slice(2);
    if (/the formula '/.test(text)) return 'formula';
    if (/the product '|^Product ion has /m.test(text)) return 'product';
    // The checks' own messages name the charge they refuse.
    if (/^(Precursor ion|Ion) charge/m.test(text)) return 'charge';
    if (/^Product ion charge/m.test(text)) return 'product-charge';
    return '';
  }

  function check(result) {
    if (result.status !== 0) throw new RefusedRequest(result.err.replace(/\n$/, ''), refusedOption(result.err), result.status);
    return result;
  }

  function outputArgs(format, resolution) {
    if (format === 'spectrum') return ['--spectrum', resolution || 'unit'];
    if (format === 'data') return [];
    return ['--format', format];
  }

  // --- The API for scripts and tests ---

  const api = {
    // The object `marvolen-cli SCAN FORMULA ... --format json` prints for the same request.
    async calculate(request) {
      for (const k of OUTPUT_MEMBERS)
        if (request && typeof request === 'object' && (k in request || k.replace(/-/g, '_') in request))
          throw new RefusedRequest(`calculate returns the JSON object; '${k}' is not a member of its request (use marvolen.run for other outputs)`, k, 2);
      const started = performance.now();
      const done = await runCommands([commandLine(request, ['--format', 'json'])]);
      const value = JSON.parse(check(done.results[0]).out);
      api.lastTiming = { page: performance.now() - started, worker: done.ms };
      return value;
    },
    // What marvolen-cli prints for the request in one format: 'data' (the data-set file, as File
    // Save writes it), 'listing', 'tsv', 'json' or 'spectrum' (with resolution, 'unit' by default).
    async run(request, format = 'data', resolution = 'unit') {
      const started = performance.now();
      const done = await runCommands([commandLine(request, outputArgs(format, resolution))]);
      const text = check(done.results[0]).out;
      api.lastTiming = { page: performance.now() - started, worker: done.ms };
      return text;
    },
    commandLine,
    state: () => currentState(),
    // Test seam: parks the worker at its next cancel poll until release(); needs the shared flag.
    park() {
      if (!control) return false;
      Atomics.store(control, 1, 1);
      return true;
    },
    release() {
      Atomics.store(control, 1, 0);
      Atomics.notify(control, 1);
    },
    cancel: () => cancelRunning(),
    lastTiming: null, // the last calculation's milliseconds: {page: request to result, worker: inside the worker}
    firstResultAt: null, // performance.now() when the page first showed a result
  };
  window.marvolen = api;

  // --- The form ---

  function fieldRow(name) {
    return form.querySelector(`[data-field="${name}"]`);
  }

  function showScanFields() {
    const scan = form.elements.scan.value;
    for (const row of form.querySelectorAll('[data-scans]')) row.hidden = !row.dataset.scans.split(' ').includes(scan);
  }

  function formRequest() {
    const r = { scan: form.elements.scan.value, formula: form.elements.formula.value.trim() };
    for (const name of OPTION_FIELDS) {
      const row = fieldRow(name);
      if (row && row.hidden) continue;
      const v = form.elements[name].value.trim();
      if (v !== '') r[name] = v;
    }
    return r;
  }

  function clearErrors() {
    for (const e of document.querySelectorAll('.error')) e.textContent = '';
    for (const e of form.querySelectorAll('[aria-invalid]')) e.removeAttribute('aria-invalid');
  }

  function showRefusal(err) {
    const name = err.option && form.elements[err.option] && !(fieldRow(err.option) || {}).hidden ? err.option : '';
    const box = name ? $('e-' + name) : $('e-other');
    box.textContent = err.message;
    if (name) {
      form.elements[name].setAttribute('aria-invalid', 'true');
      form.elements[name].focus();
    }
  }

  // --- The address ---

  let view = null; // the plot's m/z window [from, to], or null for the whole range

  function currentState() {
    const q = new URLSearchParams();
    const r = formRequest();
    for (const [k, v] of Object.entries(r)) if (v !== '' && !(k === 'scan' && v === 'regular')) q.set(k, v);
    const res = $('resolution').value.trim();
    if (res) q.set('resolution', res);
    if (view) q.set('view', view[0].toFixed(4) + ':' + view[1].toFixed(4));
    return q.toString();
  }

  function saveState() {
    const s = currentState();
    history.replaceState(null, '', s ? '?' + s : location.pathname);
  }

  function loadState() {
    const q = new URLSearchParams(location.search);
    form.elements.scan.value = q.get('scan') || 'regular';
    if (!form.elements.scan.value) form.elements.scan.value = 'regular';
    form.elements.formula.value = q.get('formula') || '';
    for (const name of OPTION_FIELDS) form.elements[name].value = q.get(name) || '';
    $('resolution').value = q.get('resolution') || '';
    const v = (q.get('view') || '').split(':').map(Number);
    view = v.length === 2 && v.every(Number.isFinite) && v[1] > v[0] ? v : null;
    showScanFields();
    return q.has('formula') || q.has('peptide');
  }

  // --- Calculating ---

  let result = null; // the shown result: {request, json, texts: {json, data, listing, tsv, spectrum}}
  let busy = false;

  function formatTotal(total) {
    return 'Present Total Fractional Abundance: ' + total.toFixed(5);
  }

  async function calculateFromForm() {
    if (busy) return;
    clearErrors();
    const request = formRequest();
    try {
      commandLine(request);
    } catch (e) {
      showRefusal(e);
      return;
    }
    saveState();
    const resolution = $('resolution').value.trim() || 'unit';
    const formats = ['json', 'data', 'listing', 'tsv'];
    if (request.components) formats.push('spectrum');
    const commands = formats.map((f) => commandLine(request, outputArgs(f, resolution)));
    busy = true;
    $('calculate').disabled = true;
    $('cancel').disabled = false;
    $('progress').textContent = 'Calculating...';
    const started = performance.now();
    try {
      const done = await runCommands(commands, (total, parked) => {
        $('progress').textContent = formatTotal(total) + (parked ? ' (parked)' : '');
      });
      api.lastTiming = { page: performance.now() - started, worker: done.ms };
      const texts = {};
      formats.forEach((f, i) => (texts[f] = done.results[i]));
      const first = done.results[0];
      // 130: stopped by Cancel, with the data set reached written as the command line does on Ctrl+C.
      if (first.status !== 0 && first.status !== 130) {
        showRefusal(new RefusedRequest(first.err.replace(/\n$/, ''), refusedOption(first.err), first.status));
        $('progress').textContent = '';
        return;
      }
      result = { request, cancelPolls: done.cancelPolls, json: JSON.parse(first.out), texts: {}, spectrumError: '' };
      for (const f of formats) {
        if (f === 'spectrum' && texts[f].status !== 0 && texts[f].status !== 130) result.spectrumError = texts[f].err.trim();
        else result.texts[f] = texts[f].out;
      }
      $('progress').textContent = result.json.cancelled ? 'Cancelled: the results are those reached.' : '';
      showResult();
    } catch (e) {
      $('progress').textContent = '';
      $('e-other').textContent = e.message;
    } finally {
      busy = false;
      $('calculate').disabled = false;
      $('cancel').disabled = true;
    }
  }

  // A new resolution replots the same data set (a cancelled one stops where it stopped).
  async function replot() {
    if (!result || !result.request.components || busy) return;
    $('e-resolution').textContent = '';
    const resolution = $('resolution').value.trim() || 'unit';
    busy = true;
    try {
      const done = await runCommands([commandLine(result.request, outputArgs('spectrum', resolution))], null, result.cancelPolls);
      const r = done.results[0];
      if (r.status !== 0 && r.status !== 130) {
        $('e-resolution').textContent = r.err.trim();
        $('resolution').setAttribute('aria-invalid', 'true');
        return;
      }
      $('resolution').removeAttribute('aria-invalid');
      result.texts.spectrum = r.out;
      result.spectrumError = '';
      view = null;
      saveState();
      drawPlot();
    } finally {
      busy = false;
    }
  }

  // --- Showing a result ---

  function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    for (const c of children) e.append(c);
    return e;
  }

  const TABLE_NAMES = { ion: 'Ion', fragment: 'Neutral fragment', product: 'Product ion', '1G': 'First generation product ions',
    '2G': 'Second generation product ions', '3G': 'Third generation product ions' };

  function tableCaption(t) {
    if (TABLE_NAMES[t.table]) return TABLE_NAMES[t.table];
    if (/^P\+\d+$/.test(t.table)) return 'Product ion spectrum of precursor peak [A+' + t.table.slice(2) + ']';
    return t.table;
  }

  // FA as the listing writes it: 9.226330E-001.
  function exponential(v) {
    const [m, e] = Number(v).toExponential(6).split('e');
    const n = Math.abs(Number(e));
    return m + 'E' + (Number(e) < 0 ? '-' : '+') + String(n).padStart(3, '0');
  }

  function fixed(v, n) {
    return v === null || v === undefined ? '' : Number(v).toFixed(n);
  }

  function showResult() {
    const j = result.json;
    if (api.firstResultAt === null) api.firstResultAt = performance.now();
    $('results').hidden = false;
    const p = j.parameters || {};
    $('summary').textContent = `${j.name}: ${p.formula || ''}, charge ${p.charge}, [A+0] mass ${fixed(p.mass_a0, 4)}` +
      (j.cancelled ? ' (cancelled: partial)' : '');
    const warnings = $('warnings');
    warnings.replaceChildren(...(j.warnings || []).map((w) => el('p', { class: 'warning' }, w)));
    const tables = $('tables');
    tables.replaceChildren();
    for (const t of j.tables) {
      const body = el('tbody');
      for (const pk of t.peaks)
        body.append(el('tr', {}, el('th', { scope: 'row' }, pk.peak), el('td', {}, fixed(pk.mz, 2)),
          el('td', {}, fixed(pk.centroid_mz, 5)), el('td', {}, exponential(pk.fa)), el('td', {}, fixed(pk.rel_int, 3))));
      const caption = tableCaption(t) + (t.parent_mz !== undefined ? ` (parent m/z ${fixed(t.parent_mz, 2)})` : '') +
        `: total FA ${fixed(t.total, 5)}`;
      tables.append(el('div', { class: 'table-wrap' }, el('table', {}, el('caption', {}, caption),
        el('thead', {}, el('tr', {}, ...['Peak', 'm/z', 'Centroid m/z', 'FA', 'Rel. int. %'].map((h) => el('th', { scope: 'col' }, h)))), body)));
    }
    const comps = $('components');
    comps.replaceChildren();
    if (j.components && j.components.length) {
      const body = el('tbody');
      for (const c of j.components)
        body.append(el('tr', {}, el('td', {}, c.peak), el('td', { class: 'formula' }, c.formula), el('td', {}, fixed(c.mass, 5)),
          el('td', {}, fixed(c.mz, 5)), el('td', {}, exponential(c.fa)), el('td', {}, fixed(c.rel_int, 3))));
      comps.append(el('div', { class: 'table-wrap' }, el('table', {}, el('caption', {}, 'Component ions'),
        el('thead', {}, el('tr', {}, ...['Peak', 'Ion', 'Mass', 'm/z', 'FA', 'Rel. int. %'].map((h) => el('th', { scope: 'col' }, h)))), body)));
    }
    $('listing').textContent = (result.texts.listing || '').replace(/\r\n/g, '\n');
    for (const b of document.querySelectorAll('[data-download="spectrum"]')) b.hidden = !result.texts.spectrum;
    drawPlot();
  }

  // --- The plot ---

  function parseSpectrum(text) {
    const points = [];
    for (const line of text.split(/\r?\n/)) {
      const m = /^\s*(-?[\d.]+),\s*(-?[\d.]+)\s*$/.exec(line);
      if (m) points.push([Number(m[1]), Number(m[2])]);
    }
    return points;
  }

  function niceTicks(from, to, count) {
    const raw = (to - from) / count;
    const mag = Math.pow(10, Math.floor(Math.log10(raw)));
    const step = [1, 2, 5, 10].map((f) => f * mag).find((s) => s >= raw) || raw;
    const ticks = [];
    for (let t = Math.ceil(from / step) * step; t <= to + step * 1e-9; t += step) ticks.push(t);
    return { ticks, step };
  }

  const NS = 'http://www.w3.org/2000/svg';
  function svgEl(tag, attrs, text) {
    const e = document.createElementNS(NS, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  let plotData = null; // {points, sticks, from, to, title}
  let plotGeom = { W: 800, L: 64, R: 16 }; // the drawn plot's width and margins, in its own units

  function plotSource() {
    const j = result.json;
    if (result.texts.spectrum) {
      const points = parseSpectrum(result.texts.spectrum);
      if (points.length) {
        const res = ($('resolution').value.trim() || 'unit');
        return { points, title: `${j.parameters.formula}, profile at ${res === 'unit' ? 'unit mass resolution' : 'resolution ' + res}` };
      }
    }
    // Without component ions the plot shows the peaks as sticks at their m/z.
    const t = j.tables[j.tables.length - 1];
    const sticks = t.peaks.filter((pk) => pk.fa > 0).map((pk) => [pk.centroid_mz !== null ? pk.centroid_mz : pk.mz, pk.rel_int]);
    return { sticks, title: `${j.parameters.formula}: ${tableCaption(t)}, peaks` };
  }

  function drawPlot() {
    const box = $('plot');
    box.replaceChildren();
    $('plot-note').textContent = result.spectrumError ? result.spectrumError :
      result.texts.spectrum ? '' : 'The profile is drawn from the component ions: list components (for example 0:3) to plot it.';
    const src = plotSource();
    const xs = (src.points || src.sticks).map((p) => p[0]);
    if (!xs.length) return;
    let lo = Math.min(...xs);
    let hi = Math.max(...xs);
    if (src.sticks) {
      lo -= 1;
      hi += 1;
    }
    if (hi <= lo) hi = lo + 1;
    plotData = { ...src, lo, hi };
    if (!view) view = [lo, hi];
    const [from, to] = view;
    // Drawn at the width it is shown at (within 360 to 800 units), so that its text stays legible on a phone.
    const W = Math.round(Math.min(800, Math.max(360, box.clientWidth || 800)));
    const H = W < 600 ? 300 : 420, L = 64, R = 16, T = 36, B = 48;
    plotGeom = { W, L, R };
    const x = (v) => L + ((v - from) / (to - from)) * (W - L - R);
    const y = (v) => H - B - (v / 100) * (H - T - B);
    const svg = svgEl('svg', { xmlns: NS, viewBox: `0 0 ${W} ${H}`, width: W, height: H, role: 'img', 'aria-label': src.title,
      'font-family': 'Liberation Sans, Arial, sans-serif', 'font-size': '13' });
    svg.append(svgEl('rect', { x: 0, y: 0, width: W, height: H, fill: 'white' }));
    svg.append(svgEl('text', { x: W / 2, y: 22, 'text-anchor': 'middle', 'font-size': '15' }, src.title));
    const clipId = 'plot-clip';
    const defs = svgEl('defs', {});
    const clip = svgEl('clipPath', { id: clipId });
    clip.append(svgEl('rect', { x: L, y: T - 2, width: W - L - R, height: H - T - B + 2 }));
    defs.append(clip);
    svg.append(defs);
    const axes = svgEl('g', { stroke: 'black', 'stroke-width': 1, fill: 'none' });
    axes.append(svgEl('path', { d: `M${L},${T} V${H - B} H${W - R}` }));
    svg.append(axes);
    const xt = niceTicks(from, to, 8);
    const decimals = Math.max(0, -Math.floor(Math.log10(xt.step)));
    for (const t of xt.ticks) {
      svg.append(svgEl('line', { x1: x(t), x2: x(t), y1: H - B, y2: H - B + 5, stroke: 'black' }));
      svg.append(svgEl('text', { x: x(t), y: H - B + 19, 'text-anchor': 'middle' }, t.toFixed(decimals)));
    }
    for (const t of [0, 25, 50, 75, 100]) {
      svg.append(svgEl('line', { x1: L - 5, x2: L, y1: y(t), y2: y(t), stroke: 'black' }));
      svg.append(svgEl('text', { x: L - 8, y: y(t) + 4, 'text-anchor': 'end' }, String(t)));
    }
    svg.append(svgEl('text', { x: (L + W - R) / 2, y: H - 8, 'text-anchor': 'middle' }, 'm/z'));
    svg.append(svgEl('text', { x: 16, y: (T + H - B) / 2, 'text-anchor': 'middle', transform: `rotate(-90 16 ${(T + H - B) / 2})` }, 'Relative intensity %'));
    const g = svgEl('g', { 'clip-path': `url(#${clipId})` });
    if (src.points) {
      const inside = src.points.filter((p, i, a) => (a[i + 1] ? a[i + 1][0] >= from : true) && (a[i - 1] ? a[i - 1][0] <= to : true));
      const d = inside.map((p, i) => (i ? 'L' : 'M') + x(p[0]).toFixed(2) + ',' + y(p[1]).toFixed(2)).join(' ');
      g.append(svgEl('path', { d, fill: 'none', stroke: '#1f4e9c', 'stroke-width': 1.5 }));
    } else {
      for (const [m, r] of src.sticks) g.append(svgEl('line', { x1: x(m), x2: x(m), y1: y(0), y2: y(r), stroke: '#1f4e9c', 'stroke-width': 2 }));
    }
    svg.append(g);
    box.append(svg);
  }

  function setView(from, to) {
    if (!plotData) return;
    const span = plotData.hi - plotData.lo;
    const width = Math.min(Math.max(to - from, span / 5000), span * 4);
    const mid = (from + to) / 2;
    view = [mid - width / 2, mid + width / 2];
    saveState();
    drawPlot();
  }
  function zoom(factor, at) {
    if (!view) return;
    const c = at === undefined ? (view[0] + view[1]) / 2 : at;
    setView(c - (c - view[0]) * factor, c + (view[1] - c) * factor);
  }
  function pan(fraction) {
    if (!view) return;
    const d = (view[1] - view[0]) * fraction;
    setView(view[0] + d, view[1] + d);
  }
  function resetView() {
    view = null;
    saveState();
    if (result) drawPlot();
  }

  // --- Downloads ---

  function save(blob, name) {
    const a = el('a', { href: URL.createObjectURL(blob), download: name });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }

  function plotSvgText() {
    const svg = $('plot').querySelector('svg');
    return svg ? '<?xml version="1.0" encoding="UTF-8"?>\n' + new XMLSerializer().serializeToString(svg) + '\n' : '';
  }

  function download(kind) {
    if (!result) return;
    const name = result.json.name || 'MVSet1';
    const text = (t, type, ext) => save(new Blob([t], { type }), name + ext);
    if (kind === 'data') text(result.texts.data, 'text/plain', '.txt');
    else if (kind === 'tsv') text(result.texts.tsv, 'text/tab-separated-values', '.tsv');
    else if (kind === 'json') text(result.texts.json, 'application/json', '.json');
    else if (kind === 'spectrum' && result.texts.spectrum) text(result.texts.spectrum, 'text/plain', '-spectrum.txt');
    else if (kind === 'svg') text(plotSvgText(), 'image/svg+xml', '.svg');
    else if (kind === 'png') {
      const img = new Image();
      img.onload = () => {
        const canvas = el('canvas', { width: 1600, height: 840 });
        const ctx = canvas.getContext('2d');
        ctx.drawImage(img, 0, 0, 1600, 840);
        canvas.toBlob((blob) => save(blob, name + '.png'), 'image/png');
      };
      img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(plotSvgText());
    }
  }

  // --- Wiring ---

  form.addEventListener('submit', (e) => {
    e.preventDefault();
    calculateFromForm();
  });
  form.elements.scan.addEventListener('change', () => {
    showScanFields();
    clearErrors();
  });
  $('cancel').addEventListener('click', () => {
    if (busy) cancelRunning();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && busy) cancelRunning();
  });
  $('resolution').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      replot();
    }
  });
  $('resolution').addEventListener('change', replot);
  $('zoom-in').addEventListener('click', () => zoom(0.5));
  $('zoom-out').addEventListener('click', () => zoom(2));
  $('pan-left').addEventListener('click', () => pan(-0.25));
  $('pan-right').addEventListener('click', () => pan(0.25));
  $('zoom-reset').addEventListener('click', resetView);
  const plotBox = $('plot');
  plotBox.addEventListener('keydown', (e) => {
    const keys = { '+': () => zoom(0.5), '=': () => zoom(0.5), '-': () => zoom(2), ArrowLeft: () => pan(-0.1),
      ArrowRight: () => pan(0.1), 0: resetView, Home: resetView };
    if (keys[e.key]) {
      e.preventDefault();
      keys[e.key]();
    }
  });
  plotBox.addEventListener('wheel', (e) => {
    if (!view) return;
    e.preventDefault();
    const r = plotBox.getBoundingClientRect();
    const fx = (e.clientX - r.left) / r.width;
    const { W, L, R } = plotGeom;
    const at = view[0] + ((fx * W - L) / (W - L - R)) * (view[1] - view[0]);
    zoom(e.deltaY < 0 ? 0.8 : 1.25, at);
  }, { passive: false });
  let drag = null;
  plotBox.addEventListener('pointerdown', (e) => {
    if (!view) return;
    drag = { x: e.clientX, view: view.slice(), width: plotBox.getBoundingClientRect().width };
    plotBox.setPointerCapture(e.pointerId);
  });
  plotBox.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const { W, L, R } = plotGeom;
    const d = ((drag.x - e.clientX) / drag.width) * (W / (W - L - R)) * (drag.view[1] - drag.view[0]);
    view = [drag.view[0] + d, drag.view[1] + d];
    drawPlot();
  });
  plotBox.addEventListener('pointerup', () => {
    if (drag) saveState();
    drag = null;
  });
  for (const b of document.querySelectorAll('[data-download]')) b.addEventListener('click', () => download(b.dataset.download));

  if (loadState()) calculateFromForm();
  else form.elements.formula.focus();
})();
