// Where results go: the "保存到" choice, each result saved as its record
// enters, and what a record's local cell says of its saved file. The host
// keeps the choice and the chosen folder; the page knows the folder by its
// display name only, and a saved file by an opaque token.
import { reasonOf } from './format.js';
import { $, render, textEl, toast } from './view.js';

const invoke = (command, args) => window.orlinex.invoke(command, args);

// The value of the option that opens the folder chooser.
export const CHOOSE = 'choose';

// The select's options for the host's choice {mode, folder}: the two fixed
// modes, the chosen folder by its name when there is one, and the chooser.
export function saveToOptions(choice) {
  const options = [{ value: 'manual', label: '手动下载' }, { value: 'beside', label: '原图旁边' }];
  const folder = choice && typeof choice.folder === 'string' && choice.folder !== '' ? choice.folder : null;
  if (folder !== null) options.push({ value: 'folder', label: folder });
  options.push({ value: CHOOSE, label: '选择文件夹…' });
  return options;
}

// The mode to show for the host's choice: one of the offered values.
export function saveToValue(choice) {
  const values = saveToOptions(choice).map((o) => o.value);
  return choice && values.includes(choice.mode) && choice.mode !== CHOOSE ? choice.mode : 'manual';
}

// The record's local cell for a saved file: its text and tooltip.
export function savedTitle(name, folder) {
  return '已保存为 ' + name + '（' + folder + '）';
}

let choice = { mode: 'manual', folder: null };
// Settled once the host's choice is known: results entering before then wait.
let known = null;
// What became of each record's save in this run, by record id:
// {state: 'saving'} or {state: 'saved', name, folder, token}.
const saves = new Map();

function showChoice(next) {
  choice = next;
  const select = $('saveTo');
  select.replaceChildren(...saveToOptions(choice).map(({ value, label }) => {
    const option = textEl('option', label);
    option.value = value;
    if (value === 'folder') option.title = '保存到文件夹“' + label + '”';
    return option;
  }));
  select.value = saveToValue(choice);
}

async function onChange() {
  const value = $('saveTo').value;
  try {
    const next = value === CHOOSE ? await invoke('choose_save_folder', {}) : await invoke('set_save_to', { mode: value });
    showChoice(next);
  } catch (e) {
    toast(reasonOf(e));
    showChoice(choice);
  }
}

// A record has entered the history: its result is saved where the choice
// says, in the order records enter (the host writes them one at a time, in
// the order asked). `source` is what the page keeps of the source ({handle}
// for a file the host holds); `bytes` the WebP.
export async function saveEntered(id, sourceName, source, bytes) {
  await known;
  if (choice.mode === 'manual') return;
  saves.set(id, { state: 'saving' });
  render();
  const args = { name: sourceName, data: bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes) };
  if (source && typeof source.handle === 'string') args.handle = source.handle;
  try {
    const res = await invoke('save_result', args);
    if (res && res.saved === true) saves.set(id, { state: 'saved', name: res.name, folder: res.folder, token: res.token });
    else saves.delete(id);
  } catch (e) {
    // The record stays, with "下载" as in manual mode.
    saves.delete(id);
    toast(reasonOf(e));
  }
  render();
}

// The local cell of a record whose result was (or is being) saved, or null
// for the usual "下载".
export function savedCell(rec) {
  const save = saves.get(rec.id);
  if (!save) return null;
  if (save.state === 'saving') return textEl('span', '保存中…', 'mut');
  const box = textEl('span', '', 'savedctl');
  const text = textEl('span', '已保存', 'saved');
  text.title = savedTitle(save.name, save.folder);
  const open = textEl('button', '打开所在文件夹', 'link');
  open.type = 'button';
  open.setAttribute('aria-label', '打开所在文件夹 ' + save.name);
  open.addEventListener('click', () => {
    invoke('show_saved', { token: save.token }).catch((e) => toast(reasonOf(e)));
  });
  box.append(text, open);
  return box;
}

export function initSaveTo() {
  $('saveTo').addEventListener('change', onChange);
  known = invoke('save_to_choice', {}).then(showChoice, () => showChoice(choice));
}
