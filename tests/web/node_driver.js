// Runs marvolen-cli command lines through the WebAssembly build in Node: reads a JSON array of
// argument lists on standard input and prints a JSON array of {status, out, err}.
'use strict';
const path = require('path');
const createMarvolen = require(path.resolve(process.argv[2]));
const { runCommand } = require(path.join(__dirname, '..', '..', 'web', 'run_command.js'));

let input = '';
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', async () => {
  const M = await createMarvolen();
  const results = JSON.parse(input).map((args) => {
    const started = performance.now();
    const r = runCommand(M, args);
    r.ms = performance.now() - started;
    return r;
  });
  require('fs').writeFileSync(1, JSON.stringify(results));
});
