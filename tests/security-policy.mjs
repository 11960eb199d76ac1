// The content-security policy the host sends with index.html, read from the
// host's own definition (host/app/security_policy.cpp), so that the tests
// expect and serve exactly what the program sends.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const SOURCE = fileURLToPath(new URL('../host/app/security_policy.cpp', import.meta.url));

function directives() {
  const text = readFileSync(SOURCE, 'utf8');
  const match = text.match(/kDirectives = R"\(([\s\S]*?)\)";/);
  if (!match) throw new Error(`${SOURCE} no longer holds the policy as the raw string kDirectives`);
  return match[1].split('\n');
}

// The policy for a page whose content-update server is `updateOrigin`.
export function contentSecurityPolicy(updateOrigin) {
  return directives().map((d) => d.replace('{update_origin}', updateOrigin)).join('; ');
}
