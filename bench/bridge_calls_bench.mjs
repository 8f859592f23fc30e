// Many small page calls through the program's loopback server, the way the page makes them:
// asking to be answered later (`X-Tarvex-Answer: later`), each done well within the moment after
// which it would be handed a ticket. Beside them (the peer) the same calls on the plain call
// route, which runs the call on its connection's thread and answers it there: the floor of what
// a call costs the server. One client calling in a row over one kept-alive connection, then six
// at once (as many connections as a browser opens to one host). Each round runs both sides back
// to back; the figures are medians over the rounds: wall time per call, and the program's CPU
// time per call (its user and system time over the round, from /proc), with how many of the
// quick calls were still handed a ticket (over all rounds), their answers then taken.
//
// Run: TARVEXPDF_BIN=build/tools/pdf-quillmer/shell/tarvexpdf node bench/bridge_calls_bench.mjs [calls] [rounds]

import http from 'node:http';
import { readFile } from 'node:fs/promises';

import { startProgram } from '../tools/pdf-quillmer/frontend/e2e/server.js';
import { median, printTable } from './page_bench_tools.mjs';

const CALLS = Number(process.argv[2]) || 3000;
const ROUNDS = Number(process.argv[3]) || 9;
const OPERATION = 'GetAppVersion';

// The program's user and system time so far, in µs.
async function cpuMicros(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = Number(fields[11]) + Number(fields[12]);
  return (ticks * 1e6) / 100; // USER_HZ
}

function request(agent, program, method, route, headers, body) {
  return new Promise((resolve, reject) => {
    const url = new URL(route, program.origin);
    const req = http.request(url, { method, agent, headers: { 'X-Tarvex-Token': program.token, ...headers } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        text += chunk;
      });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// One call; true when it was handed a ticket (its answer then taken as the page takes it
// without its event stream: on the answer's route, waiting).
async function call(agent, program, later) {
  const headers = { 'Content-Type': 'application/json', 'Content-Length': 2 };
  if (later) headers['X-Tarvex-Answer'] = 'later';
  let answer = await request(agent, program, 'POST', `/__bridge/call/${OPERATION}`, headers, '[]');
  const ticket = answer.status === 202 ? JSON.parse(answer.text).pending : null;
  if (ticket) answer = await request(agent, program, 'GET', `/__bridge/answer/${ticket}?wait=1`, {});
  if (answer.status !== 200 || !answer.text.includes('"result"')) throw new Error(`${answer.status} ${answer.text}`);
  return ticket !== null;
}

// `calls` calls spread over `clients` connections at once: µs of wall time and of the
// program's CPU time per call.
async function timeCalls(program, clients, calls, later) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: clients });
  const cpuBefore = await cpuMicros(program.pid);
  const start = process.hrtime.bigint();
  let next = 0;
  let tickets = 0;
  await Promise.all(
    Array.from({ length: clients }, async () => {
      while (next < calls) {
        next += 1;
        if (await call(agent, program, later)) tickets += 1;
      }
    }),
  );
  const wall = Number(process.hrtime.bigint() - start) / 1e3;
  const cpu = (await cpuMicros(program.pid)) - cpuBefore;
  agent.destroy();
  return { wall: wall / calls, cpu: cpu / calls, tickets };
}

const program = await startProgram();
try {
  const us = (v) => `${v.toFixed(1)} µs`;
  const rows = [['', 'later: wall', 'later: CPU', 'later: tickets', 'plain route: wall', 'plain route: CPU']];
  for (const clients of [1, 6]) {
    await timeCalls(program, clients, Math.ceil(CALLS / 10), true); // warm: connections, caches
    const later = [];
    const plain = [];
    for (let r = 0; r < ROUNDS; r += 1) {
      later.push(await timeCalls(program, clients, CALLS, true));
      plain.push(await timeCalls(program, clients, CALLS, false));
    }
    rows.push([
      clients === 1 ? '1 client in a row' : `${clients} clients at once`,
      us(median(later.map((t) => t.wall))),
      us(median(later.map((t) => t.cpu))),
      String(later.reduce((sum, t) => sum + t.tickets, 0)),
      us(median(plain.map((t) => t.wall))),
      us(median(plain.map((t) => t.cpu))),
    ]);
  }
  console.log(`${CALLS} calls of ${OPERATION} per round, ${ROUNDS} rounds, medians per call`);
  printTable(rows);
} finally {
  await program.stop();
}
