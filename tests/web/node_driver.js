// Runs marvolen-cli command lines through the WebAssembly build in Node: reads a JSON array of
// argument lists on standard input and prints a JSON array of {status, out, err}.
'use strict';
const createMarvolen = require(require('path').resolve(process.argv[2]));

function runIn(M, args) {
  const sizes = args.map((a) => M.lengthBytesUTF8(a) + 1);
  const block = M._malloc(sizes.reduce((s, n) => s + n, 0));
  let at = block;
  args.forEach((a, i) => {
    M.stringToUTF8(a, at, sizes[i]);
    at += sizes[i];
  });
  const status = M._mv_run(block, args.length);
  M._free(block);
  return { status, out: M.UTF8ToString(M._mv_out()), err: M.UTF8ToString(M._mv_err()) };
}

let input = '';
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', async () => {
  const M = await createMarvolen();
  const results = JSON.parse(input).map((args) => {
    const started = performance.now();
    const r = runIn(M, args);
    r.ms = performance.now() - started;
    return r;
  });
  require('fs').writeFileSync(1, JSON.stringify(results));
});
