// The resolve hook behind constants_hook.mjs.
import { pathToFileURL } from 'node:url';

export async function resolve(specifier, context, next) {
  if (specifier.endsWith('/host_constants.js')) {
    const file = process.env.ORLINEX_PAGE_CONSTANTS;
    if (!file) throw new Error('ORLINEX_PAGE_CONSTANTS names no generated host_constants.js');
    return { url: pathToFileURL(file).href, shortCircuit: true };
  }
  return next(specifier, context);
}
