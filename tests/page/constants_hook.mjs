// Loaded with --import: the page's modules import './host_constants.js',
// which the build writes for each copy of the page; the tests take the copy
// named by ORLINEX_PAGE_CONSTANTS (the end-to-end tests' one).
import { register } from 'node:module';

register('./constants_resolve.mjs', import.meta.url);
