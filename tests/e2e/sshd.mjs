// A real OpenSSH server on 127.0.0.1 for the end-to-end tests: throwaway host
// key, a test user with a password and the given authorised keys.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const SSH_USER = 'talvutest';
export const SSH_PASSWORD = 'talvu-Pass-1';

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const accepts = (port) =>
  new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });

function ensureUser() {
  // Other test processes may be changing the account files at the same moment.
  for (let i = 0; i < 40; i++) {
    try {
      try {
        execFileSync('id', [SSH_USER], { stdio: 'ignore' });
      } catch {
        execFileSync('useradd', ['-m', '-s', '/bin/sh', SSH_USER], { stdio: 'ignore' });
      }
      execFileSync('chpasswd', [], { input: `${SSH_USER}:${SSH_PASSWORD}\n`, stdio: ['pipe', 'ignore', 'ignore'] });
      mkdirSync('/run/sshd', { recursive: true });
      return;
    } catch {
      execFileSync('sleep', ['0.5']);
    }
  }
  throw new Error('cannot set up the ssh test user');
}

/** A user key pair at `file` (and `file.pub`), without a passphrase. */
export function makeKey(file) {
  mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'talvu-e2e', '-f', file]);
  return readFileSync(`${file}.pub`, 'utf8');
}

export async function startSshd({ authorizedKeys = [] } = {}) {
  ensureUser();
  const dir = mkdtempSync(path.join(os.tmpdir(), 'talvu-e2e-sshd-'));
  chmodSync(dir, 0o755);
  const hostKey = path.join(dir, 'host_ed25519');
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'host', '-f', hostKey]);
  writeFileSync(path.join(dir, 'authorized_keys'), authorizedKeys.join(''), { mode: 0o644 });
  const port = await freePort();
  writeFileSync(
    path.join(dir, 'sshd_config'),
    [
      `Port ${port}`,
      'ListenAddress 127.0.0.1',
      `HostKey ${hostKey}`,
      `PidFile ${path.join(dir, 'sshd.pid')}`,
      `AuthorizedKeysFile ${path.join(dir, 'authorized_keys')}`,
      'StrictModes no',
      'UsePAM no',
      'PasswordAuthentication yes',
      'KbdInteractiveAuthentication no',
      'PubkeyAuthentication yes',
      'PermitRootLogin no',
      `AllowUsers ${SSH_USER}`,
      'PrintMotd no',
      'UseDNS no',
      'LogLevel ERROR',
      'AllowTcpForwarding yes',
      'Subsystem sftp internal-sftp',
      '',
    ].join('\n'),
  );
  const child = spawn('/usr/sbin/sshd', ['-D', '-e', '-f', path.join(dir, 'sshd_config')], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  for (let i = 0; i < 100 && !(await accepts(port)); i++) await new Promise((r) => setTimeout(r, 100));
  if (!(await accepts(port))) throw new Error(`sshd did not start: ${log}`);
  return {
    port,
    log: () => log,
    stop: () => {
      child.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
