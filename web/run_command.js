// Runs one marvolen-cli command line in the WebAssembly module M (the page's worker, and the tests
// in Node): answers the exit status and what the command printed on standard output and error.
'use strict';

function runCommand(M, args) {
  const sizes = args.map((a) => M.lengthBytesUTF8(a) + 1);
  const block = M._malloc(sizes.reduce((s, n) => s + n, 0));
  let at = block;
  args.forEach((a, i) => {
    M.stringToUTF8(a, at, sizes[i]);
    at += sizes[i];
  });
  const status = M._mv_run(block, args.length);
  M._free(block);
  return { status, out: M.UTF8ToString(M._mv_out(), M._mv_out_length()), err: M.UTF8ToString(M._mv_err()) };
}

if (typeof module !== 'undefined') module.exports = { runCommand };
