// The page's calculations, off the page's thread: marvolen-cli's commands in WebAssembly. One
// request is a list of command lines run in turn; the first may be cancelled, and the others are
// stopped at the same cancel polls, so that every format shows the same (partial) data set.
'use strict';
importScripts('marvolen.js', 'run_command.js');

// Shared with the page when it is cross-origin isolated: [0] cancel requested, [1] the test seam
// that parks the worker at its next cancel poll (1 asked, 2 parked, 0 released).
let control = null;
let request = null; // the request under way
let polls = 0;
let lastReport = 0;

function onPoll(total) {
  polls += 1;
  const r = request;
  if (r.replay) return r.cancelPolls.includes(polls) ? 1 : 0;
  const now = performance.now();
  if (now - lastReport >= 100) {
    lastReport = now;
    postMessage({ type: 'progress', id: r.id, total });
  }
  if (!control) return 0;
  if (Atomics.load(control, 1) === 1) {
    Atomics.store(control, 1, 2);
    postMessage({ type: 'parked', id: r.id, total });
    Atomics.wait(control, 1, 2);
  }
  // A cancel stops the part under way; a two-part scan's second part runs on until cancelled again.
  if (Atomics.exchange(control, 0, 0) === 1) {
    r.cancelPolls.push(polls);
    return 1;
  }
  return 0;
}

const ready = createMarvolen({ locateFile: (name) => name }).then((M) => {
  M.onPoll = onPoll;
  return M;
});

onmessage = async (event) => {
  const msg = event.data;
  if (msg.type === 'control') {
    control = new Int32Array(msg.buffer);
    return;
  }
  const M = await ready;
  // msg: {type: 'run', id, commands: [[args...], ...], cancelPolls: [...] to repeat a cancelled run}
  request = { id: msg.id, cancelPolls: msg.cancelPolls ? msg.cancelPolls.slice() : [], replay: !!msg.cancelPolls };
  const results = [];
  const started = performance.now();
  for (const args of msg.commands) {
    polls = 0;
    results.push(runCommand(M, args));
    request.replay = true; // the later formats stop where the first was stopped
  }
  postMessage({ type: 'done', id: msg.id, results, cancelPolls: request.cancelPolls, ms: performance.now() - started });
};
