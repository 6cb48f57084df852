// Headless Chromium (SwiftShader WebGL) driven over the DevTools protocol on a pipe: no npm
// package needed.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export class Browser {
  constructor() {
    this.profile = mkdtempSync(join(tmpdir(), 'gl-chromium-'));
    const args = [
      '--headless', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--allow-file-access-from-files', `--user-data-dir=${this.profile}`, '--remote-debugging-pipe',
    ];
    if (process.geteuid && process.geteuid() === 0) args.push('--no-sandbox');
    this.proc = spawn(process.env.CHROMIUM || 'chromium', [...args, 'about:blank'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    this.proc.stderr.on('data', () => {});
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffer = Buffer.alloc(0);
    this.proc.stdio[4].on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      let end;
      while ((end = buffer.indexOf(0)) >= 0) {
        const message = JSON.parse(buffer.subarray(0, end).toString());
        buffer = buffer.subarray(end + 1);
        if (message.id && this.pending.has(message.id)) {
          const { ok, fail } = this.pending.get(message.id);
          this.pending.delete(message.id);
          message.error ? fail(new Error(message.error.message)) : ok(message.result);
        } else {
          for (const l of this.listeners) l(message);
        }
      }
    });
    this.exited = new Promise((done) => this.proc.on('exit', done));
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.proc.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((ok, fail) => this.pending.set(id, { ok, fail }));
  }

  async close() {
    this.send('Browser.close').catch(() => {});
    await Promise.race([this.exited, new Promise((done) => setTimeout(done, 5000))]);
    if (this.proc.exitCode === null) this.proc.kill('SIGKILL');
    rmSync(this.profile, { recursive: true, force: true });
  }
}

// A page of the browser, opened at url, with what it logs to the console kept in `logged`.
export async function openPage(browser, url) {
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const logged = [];
  browser.listeners.push((m) => {
    if (m.sessionId !== sessionId) return;
    if (m.method === 'Runtime.consoleAPICalled')
      logged.push(m.params.args.map((a) => a.value ?? a.description).join(' '));
    if (m.method === 'Runtime.exceptionThrown') logged.push('exception: ' + m.params.exceptionDetails.text);
  });
  await browser.send('Runtime.enable', {}, sessionId);
  await browser.send('Page.enable', {}, sessionId);
  await browser.send('Page.navigate', { url }, sessionId);
  const evaluate = async (expression) => {
    const r = await browser.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true },
      sessionId);
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description || r.exceptionDetails.text);
    return r.result.value;
  };
  // The module sets window.moduleReady once it runs.
  await evaluate(`new Promise((ok, fail) => { const t0 = Date.now(); (function wait() {
    if (window.moduleReady) ok(true); else if (Date.now() - t0 > 60000) fail(new Error('module not loaded'));
    else setTimeout(wait, 20); })(); })`);
  return { evaluate, logged };
}
