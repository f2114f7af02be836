// The page's entry: loads what is stored, connects every module's controls
// and shows the first view. Modules run after the document is parsed, so
// every element exists here.
import { loadHistory } from './history.js';
import { initSession, initAccount } from './session.js';
import { initFocus } from './focus.js';
import { initChooser, initHandOver, initDrops } from './intake.js';
import { loadCopyFormat, initResults } from './results.js';
import { initSettings } from './settings.js';
import { initSaveTo } from './save_to.js';
import { initRunner } from './runner.js';
import { initCompare } from './compare.js';
import { initView, initHistoryControls, render, applyLabel } from './view.js';

initSession();
loadHistory();
loadCopyFormat();
initFocus();
initChooser();
initResults();
initHandOver();
initView();
initAccount();
initSettings();
initSaveTo();
initDrops();
initHistoryControls();
initRunner();
initCompare();
render();
applyLabel();
