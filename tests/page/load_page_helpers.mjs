// Loads the block of pure helpers out of the page's inline script and
// evaluates it in a bare context: no document, no storage, no bridge, so any
// accidental dependency on the page around it fails here.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const BEGIN = '// ==== pure helpers: begin ====';
const END = '// ==== pure helpers: end ====';

export const PAGE_PATH = new URL('../../ui/index.html', import.meta.url);

export function loadPageHelpers() {
  const html = readFileSync(PAGE_PATH, 'utf8');
  const from = html.indexOf(BEGIN);
  const to = html.indexOf(END);
  if (from < 0 || to < from) throw new Error('helper markers not found in ui/index.html');
  const block = html.slice(from, to);
  const names = [...block.matchAll(/^(?:function|const)\s+([A-Za-z_$][\w$]*)/gm)].map((m) => m[1]);
  // URL is a host object, not a language built-in, so the context gets it
  // explicitly, as the web view provides it to the page.
  const context = vm.createContext({ URL });
  return vm.runInContext(`'use strict';\n${block}\n({ ${names.join(', ')} })`, context, { filename: 'ui/index.html' });
}
