// What a benchmark's figures were measured on. The same build's flood and start-up
// figures moved by a third and more between two 8-core machines, so the figures of a
// run compare only with runs on the same kind of machine.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import os from 'node:os';

function hypervisor() {
  let flagged = false;
  try {
    flagged = /^flags\s*:.*\bhypervisor\b/m.test(readFileSync('/proc/cpuinfo', 'utf8'));
  } catch {
    // no /proc/cpuinfo: say nothing about it
  }
  if (!flagged) return 'no hypervisor seen';
  try {
    const name = execFileSync('systemd-detect-virt', ['--vm'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    if (name && name !== 'none') return `a virtual machine (${name})`;
  } catch {
    // not installed, or it found nothing
  }
  return 'a virtual machine';
}

/** One line: the CPUs, their model, whether under a hypervisor, and the kernel. */
export function describeMachine() {
  const cpus = os.cpus();
  const model = cpus[0]?.model?.trim() || 'unknown model';
  return `${cpus.length} CPUs (${model}), ${hypervisor()}, Linux ${os.release()}`;
}
