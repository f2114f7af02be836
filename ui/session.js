// The session and the cloud service: sign-in with an e-mail login code, the
// account view's figures, and uploading a record's source.
//
// The token lives in the desktop's secret store, reached through the host
// (load_session / save_session); only the address stays in web storage, so
// the header can show it at once. Where no secret store answers, a sign-in
// lasts for this run only: the token is never written anywhere in clear text.
import { API_BASE, SOURCE_UNREADABLE } from './host_constants.js';
import { isCount, reasonOf, roundHalfUp } from './format.js';
import { sourceOf, setUploaded } from './history.js';
import { $, toast, applyLabel, render } from './view.js';

export const SESSION_KEY = 'ox_session';
export const EMAIL_KEY = 'ox_email';
const EMAIL_PATTERN = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

// Judges one answer of the cloud service: 2xx gives the parsed body (an empty
// object where it is not a JSON object); anything else throws an Error whose
// message is the service's error code, or "HTTP <status>" without one.
export function judgeAnswer(status, bodyText) {
  let body = {};
  try {
    const parsed = JSON.parse(bodyText);
    if (parsed !== null && typeof parsed === 'object') body = parsed;
  } catch (_) { /* not JSON: read as an empty object */ }
  if (status >= 200 && status < 300) return body;
  const err = body.error;
  const code = err !== null && typeof err === 'object' ? err.code : undefined;
  throw new Error(typeof code === 'string' && code !== '' ? code : 'HTTP ' + status);
}

export function isEmailAddress(text) {
  return EMAIL_PATTERN.test(text);
}

// The login code in what the user pasted: the text after the first "token="
// up to "&", white space or the end, taken verbatim; otherwise the whole text.
export function loginCodeFrom(text) {
  const code = text.trim();
  const m = /token=([^&\s]+)/.exec(code);
  return m ? m[1] : code;
}

// The login code carried by a development magic link, decoded as a query
// parameter; throws where the link is not an absolute URL.
export function codeFromDevLink(link) {
  const value = new URL(link).searchParams.get('token');
  return value === null ? '' : value;
}

export function planText(plan) {
  return (plan ? String(plan) : 'free').toUpperCase() + ' 档';
}

// The figures as the service sent them; one it left out shows as "—"
// rather than as "undefined".
export function quotaText(count, quota) {
  const shown = (v) => (v === undefined || v === null ? '—' : String(v));
  return '已用 ' + shown(count) + ' / ' + shown(quota) + ' 张';
}

// Share of the quota used, in whole percent rounded half up, from 0 to 100.
export function quotaPercent(count, quota) {
  if (!isCount(count) || !isCount(quota) || count <= 0) return 0;
  if (quota <= 0) return 100;
  const exact = Number.isInteger(count) && Number.isInteger(quota)
    ? roundHalfUp(count * 100, quota) : Math.floor(count / quota * 100 + 0.5);
  return Math.min(100, exact);
}

// The toast for a failed upload: a source that can no longer be read (the
// host's text or the page's own, which start alike) says so in plain words.
export function uploadFailureText(source, e) {
  const text = reasonOf(e);
  if (text.startsWith(SOURCE_UNREADABLE)) return '上传失败：原图 ' + source.name + ' 已无法读取（已被移动或删除？）';
  return '上传失败：' + text + '（额度满或登录过期？）';
}

// ---- the session token's only contact with storage ----
let session = '';
let email = '';
let keyringWarned = false;
let sessionKnown = false;
// Everything that needs the token waits for this first.
let sessionLoaded = null;

export const currentEmail = () => email;
export const currentToken = () => session;
// Whether the host has answered with the stored token (or its absence).
export const sessionSettled = () => sessionKnown;
export const signedIn = () => session !== '' || (!sessionKnown && email !== '');

const invoke = (command, args) => window.orlinex.invoke(command, args);

function warnNotRemembered() {
  if (keyringWarned) return;
  keyringWarned = true;
  // After the toast of the action itself has had its time.
  setTimeout(() => toast('系统钥匙串不可用：本次登录不会被记住，下次启动需重新登录'), 2200);
}

async function keepToken(token) {
  try {
    await invoke('save_session', { token });
    return true;
  } catch (e) {
    return false;
  }
}

// Takes the stored token from the host. A token an earlier version left in web
// storage moves into the secret store once and leaves web storage for good.
async function loadSession() {
  const legacy = localStorage.getItem(SESSION_KEY);
  if (legacy !== null) {
    localStorage.removeItem(SESSION_KEY);
    if (legacy !== '') {
      session = legacy;
      if (!(await keepToken(legacy))) warnNotRemembered();
      return;
    }
  }
  try {
    const token = await invoke('load_session', {});
    session = typeof token === 'string' ? token : '';
  } catch (e) {
    session = '';
  }
  // An address without a token is a sign-in that was not remembered.
  if (session === '' && email !== '') {
    email = '';
    localStorage.removeItem(EMAIL_KEY);
  }
}

function storeSession(token, address) {
  session = token;
  email = address;
  localStorage.setItem(EMAIL_KEY, address);
  keepToken(token).then((kept) => { if (!kept) warnNotRemembered(); });
}

function forgetSession() {
  session = '';
  email = '';
  localStorage.removeItem(EMAIL_KEY);
  keepToken(null);
}

// Starts taking the token from the host; the address shows meanwhile.
export function initSession() {
  email = localStorage.getItem(EMAIL_KEY) || '';
  sessionLoaded = loadSession();
  sessionLoaded.then(() => { sessionKnown = true; render(); applyLabel(); });
}

// ---- cloud service ----
async function api(method, path, { json, auth } = {}) {
  const res = await invoke('api_fetch', {
    method,
    url: API_BASE + path,
    body: json === undefined ? null : JSON.stringify(json),
    bearer: auth ? session : null,
  });
  return judgeAnswer(res.status, res.body);
}

export async function sendCode() {
  const address = $('email').value.trim();
  if (!isEmailAddress(address)) { toast('邮箱格式不对'); return; }
  const button = $('sendCode');
  button.disabled = true;
  try {
    const answer = await api('POST', '/v1/auth/magic-link', { json: { email: address } });
    $('step2').classList.remove('hidden');
    if (answer.dev_link) {
      $('token').value = codeFromDevLink(String(answer.dev_link));
      $('sentTip').textContent = '开发模式：已自动填入登录码，点登录即可。';
    } else {
      $('sentTip').textContent = '登录码已发到 ' + address + '，打开邮件，复制链接里 token= 后面的内容粘到下方。';
    }
  } catch (e) {
    $('loginMsg').textContent = '发送失败：' + reasonOf(e);
  } finally {
    button.disabled = false;
  }
}

export async function doLogin() {
  const code = loginCodeFrom($('token').value);
  if (!code) { toast('请粘贴登录码'); return; }
  const button = $('doLogin');
  button.disabled = true;
  try {
    const answer = await api('POST', '/v1/auth/session', { json: { token: code } });
    // An answer without a token would leave a signed-in look with nothing to
    // send; it counts as a failed sign-in.
    if (typeof answer.session !== 'string' || answer.session === '') throw new Error('bad_response');
    storeSession(answer.session, String(answer.user.email));
    $('loginMsg').textContent = '';
    $('token').value = '';
    $('step2').classList.add('hidden');
    renderAccount();
    render();
    toast('登录成功');
  } catch (e) {
    $('loginMsg').textContent = '登录失败：' + reasonOf(e) + '（登录码可能过期，请重发）';
  } finally {
    button.disabled = false;
  }
}

function logout() {
  forgetSession();
  renderAccount();
  render();
}

export async function renderAccount() {
  await sessionLoaded;
  $('login').classList.toggle('hidden', signedIn());
  $('me').classList.toggle('hidden', !signedIn());
  applyLabel();
  if (!signedIn()) return;
  $('meEmail').textContent = email;
  const token = session;
  try {
    const usage = await api('GET', '/v1/usage', { auth: true });
    // An answer for a session that has since ended or been replaced is stale.
    if (session !== token) return;
    $('mePlan').textContent = planText(usage.plan);
    $('quotaText').textContent = quotaText(usage.image_count, usage.image_quota);
    $('quotaBar').style.width = quotaPercent(usage.image_count, usage.image_quota) + '%';
  } catch (e) {
    if (session !== token) return;
    if (e instanceof Error && e.message === 'unauthorized') {
      logout();
      toast('登录已过期，请重新登录');
    }
  }
}

// The source's bytes for an upload where the page holds a File; a source
// the host holds goes by its handle.
async function uploadSource(source) {
  if (typeof source.handle === 'string') return { handle: source.handle };
  try {
    return { bytes: new Uint8Array(await source.file.arrayBuffer()) };
  } catch (e) {
    throw SOURCE_UNREADABLE + ': ' + source.name + ': ' + reasonOf(e);
  }
}

export async function uploadCloud(id, button) {
  await sessionLoaded;
  const source = sourceOf(id);
  if (!source) { toast('原图已不在内存，请重新压缩'); return; }
  button.disabled = true;
  button.textContent = '上传中…';
  let answer;
  try {
    const from = await uploadSource(source);
    answer = await invoke('upload_image', Object.assign(from, {
      filename: source.name, mime: source.mime, apiKey: session, apiBase: API_BASE,
    }));
  } catch (e) {
    button.disabled = false;
    button.textContent = '重试';
    toast(uploadFailureText(source, e));
    return;
  }
  if (answer !== null && typeof answer === 'object' && typeof answer.url === 'string' && answer.url !== '') {
    setUploaded(id, answer.url);
  }
  render();
  toast('已上传云图床');
}

export function initAccount() {
  $('sendCode').addEventListener('click', sendCode);
  $('doLogin').addEventListener('click', doLogin);
  $('logout').addEventListener('click', logout);
}
