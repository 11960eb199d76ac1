// The learning platforms' hosts that content may link to: the page's own list
// (platformLinkHosts in src/config.js), which the build also turns into the
// host's link allow-list. Read by running config.js, as the page does.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const CONFIG_FILE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'config.js');

export function readPlatformLinkHosts(configFile = CONFIG_FILE) {
  const hosts = vm.runInNewContext(`${readFileSync(configFile, 'utf8')}\n;LUMID_CONFIG.platformLinkHosts`, {});
  if (!Array.isArray(hosts) || hosts.length === 0 || !hosts.every((h) => typeof h === 'string' && h !== '')) {
    throw new Error(`${configFile}: platformLinkHosts is not a list of host names`);
  }
  return Array.from(hosts);
}

export const PLATFORM_LINK_HOSTS = readPlatformLinkHosts();
