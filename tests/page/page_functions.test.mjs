import { test } from 'node:test';
import assert from 'node:assert/strict';
// The page's modules, imported as the page imports them; host_constants.js is
// the build's (see constants_hook.mjs).
import { API_BASE, SOURCE_PATH, SOURCE_UNREADABLE, TARGET_UNREACHABLE } from '../../ui/host_constants.js';
import { targetSizeChoice, targetFailureText } from '../../ui/target.js';
import { kb, short, savingPercent, savingText, fmtTime, isWebLink, reasonOf } from '../../ui/format.js';
import {
  PAGE, HKEY, uniqueOutputName, makeId, pageCount, pagerText, parseHistory, serializeHistory,
} from '../../ui/history.js';
import { labelText, subtitleText, animationTag } from '../../ui/view.js';
import {
  judgeAnswer, isEmailAddress, loginCodeFrom, codeFromDevLink, planText, quotaText, quotaPercent, uploadFailureText,
} from '../../ui/session.js';
import { progressText, summaryText, issueWindow, issueOrder } from '../../ui/runner.js';
import { maxSideChoice, switchChoice, STORED } from '../../ui/settings.js';
import { splitAfterKey, fitView, clampPan, compareInfo } from '../../ui/compare.js';
import { linkText, copyFormatFrom, savedAllText } from '../../ui/results.js';
import { intakeNoteText } from '../../ui/intake.js';
import { wrapTarget } from '../../ui/focus.js';

const MiB = 1048576;

test('constants', () => {
  assert.equal(PAGE, 5);
  assert.equal(HKEY, 'ox_history_v1');
});

test('the constants shared with the host come from the build', () => {
  // The test copy of the page is built against the fake cloud service.
  assert.equal(API_BASE, process.env.ORLINEX_TEST_API_BASE);
  // As the host defines them (src/host/config.h, src/host/file_registry.h).
  assert.equal(SOURCE_PATH, '/.source/');
  assert.equal(SOURCE_UNREADABLE, 'source file unreadable');
});

test('uploadFailureText names an unreadable source, and otherwise the reason', () => {
  const source = { name: 'a.png' };
  const cases = [
    [SOURCE_UNREADABLE + ': a.png: No such file or directory', '上传失败：原图 a.png 已无法读取（已被移动或删除？）'],
    [new Error('quota_exceeded'), '上传失败：quota_exceeded（额度满或登录过期？）'],
    ['HTTP 500', '上传失败：HTTP 500（额度满或登录过期？）'],
  ];
  for (const [e, text] of cases) assert.equal(uploadFailureText(source, e), text);
});

test('kb: KB below 1 MiB with one decimal, MB from 1 MiB with two, halves up', () => {
  const cases = [
    [0, '0.0 KB'],
    [51, '0.0 KB'],
    [52, '0.1 KB'],
    [256, '0.3 KB'], // exactly 0.25
    [768, '0.8 KB'], // exactly 0.75
    [1024, '1.0 KB'],
    [123456, '120.6 KB'],
    [MiB - 1, '1024.0 KB'], // rounds up without switching unit
    [MiB, '1.00 MB'],
    [1.125 * MiB, '1.13 MB'], // exact half
    [1.375 * MiB, '1.38 MB'],
    [1.015625 * MiB, '1.02 MB'],
    [10 * 1024 * MiB, '10240.00 MB'], // no digit grouping
  ];
  for (const [bytes, text] of cases) assert.equal(kb(bytes), text, `kb(${bytes})`);
});

test('short: up to 16 UTF-16 code units whole, else 13 and an ellipsis', () => {
  const cases = [
    ['', ''],
    ['a@b.cn', 'a@b.cn'],
    ['abcdefgh@ijk.com', 'abcdefgh@ijk.com'], // 16
    ['abcdefghi@ijk.com', 'abcdefghi@ijk…'], // 17
    ['很长的中文名字很长的中文名字@例子.中国', '很长的中文名字很长的中文名…'],
    ['😀😀😀😀😀😀😀😀', '😀😀😀😀😀😀😀😀'], // 8 pairs = 16 units
  ];
  for (const [input, out] of cases) assert.equal(short(input), out, `short(${input})`);
});

test('labelText and subtitleText follow the view and the sign-in', () => {
  const cases = [
    ['account', false, '', '← 返回压缩'],
    ['account', true, 'a@b.cn', '← 返回压缩'],
    ['home', false, '', '登录 / 云图床'],
    ['home', true, 'abcdefgh@ijk.com', '账户 · abcdefgh@ijk.com'],
    ['home', true, 'abcdefghi@ijk.com', '账户 · abcdefghi@ijk…'],
  ];
  for (const [view, signedIn, email, text] of cases) assert.equal(labelText(view, signedIn, email), text);
  assert.equal(subtitleText('home'), '本地压缩 · 离线 · 免费');
  assert.equal(subtitleText('account'), '用户中心');
});

test('savingPercent rounds exact halves towards +infinity', () => {
  const cases = [
    [200, 101, 50], // 49.5
    [200, 99, 51], // 50.5
    [200, 85, 58], // exactly 57.5, which (1 - 85 / 200) * 100 computes as 57.49999…
    [1000, 1025, -2], // -2.5
    [1000, 1035, -3], // -3.5
    [1000, 1006, -1], // -0.6
    [3, 1, 67],
    [100, 100, 0],
    [5000000, 1234567, 75],
    [0, 10, 0], // no source bytes: no division by zero
  ];
  for (const [orig, opt, ratio] of cases) assert.equal(savingPercent(orig, opt), ratio, `saving(${orig}, ${opt})`);
  // A result a hair larger rounds to zero, never to a negative zero that
  // would print as "-0" through some paths.
  assert.ok(Object.is(savingPercent(1000, 1003), 0));
});

test('savingText shows growth as +N%', () => {
  assert.equal(savingText(50), '-50%');
  assert.equal(savingText(0), '-0%');
  assert.equal(savingText(-2), '+2%');
});

test('uniqueOutputName', () => {
  const named = (...names) => names.map((name) => ({ name }));
  const cases = [
    ['photo.jpg', [], 'photo.webp'],
    ['photo.jpg', named('photo.webp'), 'photo-1.webp'],
    ['photo.png', named('photo-1.webp', 'photo.webp'), 'photo-2.webp'],
    ['photo.png', named('photo.webp', 'photo-2.webp'), 'photo-1.webp'], // first free counter
    ['photo.jpg', named('Photo.webp'), 'photo.webp'], // case counts
    ['a.b.png', [], 'a.b.webp'],
    ['name.', [], 'name..webp'], // a trailing dot is no extension
    ['.png', [], '.webp'],
    ['.png', named('.webp'), '-1.webp'],
    ['README', [], 'README.webp'],
    ['<img src=x onerror=alert(1)>.png', [], '<img src=x onerror=alert(1)>.webp'],
  ];
  for (const [source, records, out] of cases) assert.equal(uniqueOutputName(source, records), out, source);
});

test('makeId uses randomUUID where offered, else time plus a random fraction', () => {
  assert.equal(makeId({ randomUUID: () => '0a1b2c3d-0000-4000-8000-000000000000' }, 1, 0.5), '0a1b2c3d-0000-4000-8000-000000000000');
  assert.equal(makeId(undefined, 1700000000000, 0.25), '1700000000000.25');
  assert.equal(makeId({}, 1700000000000, 0), '1700000000000');
});

test('fmtTime is MM-DD hh:mm in the local time zone', () => {
  const saved = process.env.TZ;
  try {
    process.env.TZ = 'Asia/Shanghai';
    assert.equal(fmtTime(Date.UTC(2026, 2, 7, 1, 5)), '03-07 09:05');
    assert.equal(fmtTime(Date.UTC(2026, 11, 31, 16, 0)), '01-01 00:00');
    process.env.TZ = 'America/New_York';
    assert.equal(fmtTime(Date.UTC(2026, 0, 1, 3, 4)), '12-31 22:04');
    process.env.TZ = 'UTC';
    assert.equal(fmtTime(Date.UTC(2026, 9, 15, 23, 59, 59)), '10-15 23:59'); // no seconds
  } finally {
    if (saved === undefined) delete process.env.TZ; else process.env.TZ = saved;
  }
});

test('pageCount and pagerText', () => {
  for (const [n, pages] of [[0, 1], [1, 1], [5, 1], [6, 2], [12, 3], [501, 101]]) assert.equal(pageCount(n), pages, `n=${n}`);
  assert.equal(pagerText(1, 3, 12), '第 2 / 3 页 · 共 12 条');
  assert.equal(pagerText(0, 2, 6), '第 1 / 2 页 · 共 6 条');
});

const good = { id: 'i1', name: 'a.webp', orig: 10, opt: 5, ratio: 50, w: 1, h: 2, ts: 3 };

test('parseHistory keeps well-formed records and drops the rest', () => {
  const cases = [
    [null, []],
    ['', []],
    ['not json', []],
    ['{"a":1}', []],
    ['"text"', []],
    ['null', []],
    ['[]', []],
    [JSON.stringify([good]), [good]],
    [JSON.stringify([{ ...good, url: 'https://x/y' }]), [{ ...good, url: 'https://x/y' }]],
  ];
  for (const [text, out] of cases) assert.deepEqual(parseHistory(text), out, String(text));

  const broken = [
    1, null, 'x', [good],
    { ...good, id: 7 },
    { ...good, name: null },
    { ...good, orig: '12' },
    { ...good, ratio: null },
    { ...good, ts: undefined },
    { ...good, url: 5 },
  ];
  const parsed = parseHistory(JSON.stringify([...broken, good]));
  assert.deepEqual(parsed, [good]);
});

test('parseHistory copes with 100,000 records', () => {
  const many = Array.from({ length: 100000 }, (_, i) => ({ ...good, id: 'r' + i, name: i + '.webp' }));
  assert.equal(parseHistory(JSON.stringify(many)).length, 100000);
});

test('serializeHistory writes compact JSON of the newest 500 records', () => {
  const records = Array.from({ length: 501 }, (_, i) => ({ ...good, id: 'r' + i }));
  const text = serializeHistory(records);
  assert.ok(!/\s/.test(text));
  const back = JSON.parse(text);
  assert.equal(back.length, 500);
  assert.equal(back[0].id, 'r0');
  assert.equal(back[499].id, 'r499');
  assert.equal(serializeHistory([]), '[]');
});

test('isWebLink accepts absolute http(s) addresses only', () => {
  const cases = [
    ['https://cdn.example.com/a.png', true],
    ['http://127.0.0.1:18765/i/1', true],
    ['HTTPS://CDN.EXAMPLE.COM/a', true],
    ['javascript:alert(1)', false],
    [' javascript:alert(1)', false],
    ['data:text/html,hi', false],
    ['orlinex://localhost/index.html', false],
    ['/relative/path.png', false],
    ['cdn.example.com/a.png', false],
    ['', false],
    [undefined, false],
  ];
  for (const [url, ok] of cases) assert.equal(isWebLink(url), ok, String(url));
});

test('judgeAnswer: 2xx gives the body, anything else the error code or HTTP status', () => {
  const ok = [
    [200, '{"a":1}', { a: 1 }],
    [204, '', {}],
    [299, 'not json', {}],
    [200, 'null', {}],
  ];
  for (const [status, body, out] of ok) assert.deepEqual(judgeAnswer(status, body), out, `${status} ${body}`);

  const failing = [
    [400, '{"error":{"code":"invalid_email"}}', 'invalid_email'],
    [401, '{"error":{"code":"unauthorized","message":"x"}}', 'unauthorized'],
    [500, '<html>oops</html>', 'HTTP 500'],
    [500, '', 'HTTP 500'],
    [400, '{"error":{"code":""}}', 'HTTP 400'],
    [400, '{"error":{"code":7}}', 'HTTP 400'],
    [400, '{"error":"bad"}', 'HTTP 400'],
    [302, '{}', 'HTTP 302'],
    [199, '{}', 'HTTP 199'],
    [300, '{}', 'HTTP 300'],
  ];
  for (const [status, body, message] of failing) {
    assert.throws(() => judgeAnswer(status, body), (e) => e.message === message, `${status} ${body}`);
  }
});

test('reasonOf prefers a message and falls back to the failure text', () => {
  assert.equal(reasonOf(new Error('unauthorized')), 'unauthorized');
  assert.equal(reasonOf(new TypeError('Invalid URL')), 'Invalid URL');
  assert.equal(reasonOf('error sending request'), 'error sending request');
  assert.equal(reasonOf(undefined), 'undefined');
});

test('isEmailAddress matches the whole text', () => {
  const cases = [
    ['a@b.cn', true],
    ['first.last+tag@mail.example.com', true],
    ['用户@例子.中国', true],
    ['a@b', false], // no dot after the at sign
    ['a@@b.cn', false],
    ['a@b@c.cn', false],
    ['a b@c.cn', false],
    ['a@b.cn\n', false],
    [' a@b.cn', false], // trimming is the caller's job
    ['@b.cn', false],
    ['a@.cn', false],
    ['a@b.', false],
    ['', false],
  ];
  for (const [text, ok] of cases) assert.equal(isEmailAddress(text), ok, JSON.stringify(text));
});

test('loginCodeFrom takes the code out of a pasted link verbatim', () => {
  const cases = [
    ['https://orlinex.com/login?token=abc123&next=/', 'abc123'],
    ['  https://orlinex.com/login?token=abc123  ', 'abc123'],
    ['https://orlinex.com/login?x=1&token=a%2Bb', 'a%2Bb'], // no decoding
    ['token=first&token=second', 'first'],
    ['token=abc def', 'abc'],
    ['  bare-code  ', 'bare-code'],
    ['https://orlinex.com/login?token=', 'https://orlinex.com/login?token='],
    ['   ', ''],
  ];
  for (const [text, code] of cases) assert.equal(loginCodeFrom(text), code, JSON.stringify(text));
});

test('codeFromDevLink decodes the token query parameter', () => {
  const cases = [
    ['http://127.0.0.1:18765/login?token=abc', 'abc'],
    ['https://x.example/login?token=a%2Bb+c', 'a+b c'],
    ['https://x.example/login?token=one&token=two', 'one'],
    ['https://x.example/login?other=1', ''],
  ];
  for (const [link, code] of cases) assert.equal(codeFromDevLink(link), code, link);
  assert.throws(() => codeFromDevLink('/login?token=abc'));
});

test('planText, quotaText and quotaPercent', () => {
  for (const [plan, text] of [[undefined, 'FREE 档'], ['', 'FREE 档'], [null, 'FREE 档'], ['pro', 'PRO 档'], ['Biz', 'BIZ 档']]) {
    assert.equal(planText(plan), text);
  }
  assert.equal(quotaText(3, 50), '已用 3 / 50 张');
  assert.equal(quotaText(0, 100000), '已用 0 / 100000 张');
  assert.equal(quotaText(undefined, 50), '已用 — / 50 张');
  const cases = [
    [3, 50, 6],
    [1, 8, 13], // 12.5
    [1, 200, 1], // 0.5
    [1, 201, 0],
    [50, 50, 100],
    [60, 50, 100], // capped
    [0, 50, 0],
    [0, 0, 0],
    [5, 0, 100],
    [undefined, 50, 0],
  ];
  for (const [count, quota, pct] of cases) assert.equal(quotaPercent(count, quota), pct, `${count}/${quota}`);
});

test('progress texts and the issue window', () => {
  assert.equal(progressText(3, 16), '正在压缩 3 / 16');
  assert.equal(summaryText(14, 2), '完成：成功 14 个，失败 2 个');
  for (const [processors, window] of [[2, 3], [8, 9], [1, 2], [undefined, 3], [0, 3], [1000, 65]]) {
    assert.equal(issueWindow(processors), window, String(processors));
  }
});

test('issueOrder: largest first, ties and unknown sizes in the list\'s order', () => {
  const cases = [
    [[], []],
    [[5], [0]],
    [[10, 30, 20], [1, 2, 0]],
    [[7, 7, 9, 7], [2, 0, 1, 3]],
    [[undefined, 4, NaN, 0, -3, 4], [1, 5, 0, 2, 3, 4]],
    [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], [11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0]],
  ];
  for (const [sizes, order] of cases) assert.deepEqual([...issueOrder(sizes)], order, JSON.stringify(sizes));
});

test('maxSideChoice keeps only the offered longest sides', () => {
  for (const v of ['0', '3840', '2560', '1920', '1280', '1024']) assert.equal(maxSideChoice(v), v);
  for (const v of [null, '', '800', '2560 ', '-1', 'abc', '01280']) assert.equal(maxSideChoice(v), '0', String(v));
});

test('splitAfterKey: arrows 5 % a step within 0..100, Home and End to the edges', () => {
  const cases = [
    [50, 'ArrowLeft', 45], [50, 'ArrowRight', 55], [50, 'ArrowDown', 45], [50, 'ArrowUp', 55],
    [3, 'ArrowLeft', 0], [98, 'ArrowRight', 100], [0, 'ArrowLeft', 0], [100, 'ArrowRight', 100],
    [37.5, 'ArrowRight', 42.5], [50, 'Home', 0], [50, 'End', 100], [50, 'Enter', null], [50, 'a', null],
  ];
  for (const [split, key, expected] of cases) assert.equal(splitAfterKey(split, key), expected, split + ' ' + key);
});

test('fitView shows the whole picture centred, never enlarged', () => {
  const cases = [
    [[8000, 8000, 1000, 800], { scale: 0.1, x: 100, y: 0 }],
    [[4000, 1000, 1000, 800], { scale: 0.25, x: 0, y: 275 }],
    [[200, 100, 1000, 800], { scale: 1, x: 400, y: 350 }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(fitView(...args), expected, args.join(' '));
});

test('clampPan keeps a large picture over the stage and a small one centred', () => {
  assert.equal(clampPan(50, 2000, 800), 0);
  assert.equal(clampPan(-1500, 2000, 800), -1200);
  assert.equal(clampPan(-300, 2000, 800), -300);
  assert.equal(clampPan(-300, 600, 800), 100);
});

test('compareInfo: both sizes, the saving, the dimensions, and the source size when it differs', () => {
  const rec = { orig: 2 * MiB, opt: 102400, ratio: 95, w: 2560, h: 1707 };
  assert.equal(compareInfo(rec), '原始 2.00 MB → 压缩后 100.0 KB · 节省 -95% · 2560×1707');
  assert.equal(compareInfo(rec, 2560, 1707), '原始 2.00 MB → 压缩后 100.0 KB · 节省 -95% · 2560×1707');
  assert.equal(compareInfo(rec, 6000, 4000), '原始 2.00 MB → 压缩后 100.0 KB · 节省 -95% · 2560×1707（原图 6000×4000）');
  assert.equal(compareInfo({ ...rec, ratio: -4 }), '原始 2.00 MB → 压缩后 100.0 KB · 节省 +4% · 2560×1707');
});

test('linkText: each copy format, with names that try to break out', () => {
  const url = 'https://cdn.example.com/i/a(1).webp';
  const cases = [
    ['url', 'x.webp', url],
    ['markdown', 'x.webp', '![x.webp](https://cdn.example.com/i/a%281%29.webp)'],
    ['markdown', 'a]b"c<d>.webp', '![a\\]b"c\\<d\\>.webp](https://cdn.example.com/i/a%281%29.webp)'],
    ['markdown', '[x](javascript:1)\\', '![\\[x\\](javascript:1)\\\\](https://cdn.example.com/i/a%281%29.webp)'],
    ['markdown', 'two\nlines', '![two lines](https://cdn.example.com/i/a%281%29.webp)'],
    ['html', 'x.webp', '<img src="https://cdn.example.com/i/a(1).webp" alt="x.webp">'],
    ['html', 'a]b"c<d>&\'.webp', '<img src="https://cdn.example.com/i/a(1).webp" alt="a]b&quot;c&lt;d&gt;&amp;&#39;.webp">'],
    ['unknown', 'x.webp', url],
  ];
  for (const [format, name, text] of cases) assert.equal(linkText(format, url, name), text, `${format} ${name}`);
  // An address carrying a quote or a space cannot leave the attribute or the parentheses either.
  assert.equal(linkText('html', 'https://e.com/a"b', 'n'), '<img src="https://e.com/a&quot;b" alt="n">');
  assert.equal(linkText('markdown', 'https://e.com/a b)', 'n'), '![n](https://e.com/a%20b%29)');
});

test('copyFormatFrom: the stored choice, else the plain link', () => {
  for (const f of ['url', 'markdown', 'html']) assert.equal(copyFormatFrom(f), f);
  for (const bad of [null, '', 'HTML', 'toString', '__proto__']) assert.equal(copyFormatFrom(bad), 'url', String(bad));
});

test('intakeNoteText and savedAllText', () => {
  assert.equal(intakeNoteText(0, 0), '');
  assert.equal(intakeNoteText(3, 0), '已跳过 3 个非图片文件');
  assert.equal(intakeNoteText(0, 10000), '一次最多添加 10000 个文件，其余未添加');
  assert.equal(intakeNoteText(2, 10000), '已跳过 2 个非图片文件；一次最多添加 10000 个文件，其余未添加');
  assert.equal(savedAllText(0, 0, '', ''), '本次还没有可下载的压缩结果');
  assert.equal(savedAllText(3, 0, '/home/u/下载', ''), '已保存 3 个文件到 /home/u/下载');
  assert.equal(savedAllText(2, 1, '/d', '无法写入：No space left on device'),
    '已保存 2 个文件到 /d，1 个失败：无法写入：No space left on device');
  assert.equal(savedAllText(0, 2, '', '无法写入'), '没有保存任何文件，2 个失败：无法写入');
});

test('wrapTarget goes round the ends and leaves the middle to the page', () => {
  const [a, b, c] = ['a', 'b', 'c'];
  const cases = [
    // controls, active, backwards, expected
    [[a, b, c], c, false, a],
    [[a, b, c], a, true, c],
    [[a, b, c], a, false, null],
    [[a, b, c], b, true, null],
    [[a, b, c], c, true, null],
    [[a, b, c], null, false, a], // from outside the controls
    [[a, b, c], null, true, c],
    [[a], a, false, a],
    [[a], a, true, a],
    [[], a, false, null],
  ];
  for (const [controls, active, backwards, expected] of cases) {
    assert.equal(wrapTarget(controls, active, backwards), expected, `${controls} ${active} ${backwards}`);
  }
});

test('every remembered setting turns any stored text into one of its values', () => {
  const maxSide = STORED.find((s) => s.id === 'maxSide');
  assert.equal(maxSide.key, 'ox_max_side');
  for (const { choice } of STORED) {
    for (const stored of [null, '', 'garbage', '{}']) assert.equal(typeof choice(stored), 'string');
  }
  assert.equal(maxSide.choice('1920'), '1920');
  assert.equal(maxSide.choice(null), '0');
});

test('the stored size target is one of the choices, or none', () => {
  const cases = [
    [null, '0'], ['0', '0'], ['204800', '204800'], ['2097152', '2097152'],
    ['200000', '0'], ['204800 ', '0'], ['-1', '0'], ['', '0'], ['1 MB', '0'],
  ];
  for (const [stored, want] of cases) assert.equal(targetSizeChoice(stored), want, String(stored));
  assert.ok(STORED.some((s) => s.id === 'targetSize' && s.key === 'ox_target_size'));
});

test('an unreachable size target reads as the page says it', () => {
  const text = (wanted, smallest) => TARGET_UNREACHABLE + wanted + ' bytes wanted, ' + smallest + ' bytes at quality 1';
  const cases = [
    [text(204800, 358605), '无法压缩到 200 KB 以内（最低质量也有 350.2 KB），可以试试限制最长边'],
    [text(1048576, 2202010), '无法压缩到 1 MB 以内（最低质量也有 2.10 MB），可以试试限制最长边'],
    // A target that is not one of the page's choices (a script's call) in the size format.
    [text(150000, 160000), '无法压缩到 146.5 KB 以内（最低质量也有 156.3 KB），可以试试限制最长边'],
    // Other failures pass unchanged, as does a text of this kind the page cannot read.
    ['image too large: 9000x300', 'image too large: 9000x300'],
    [TARGET_UNREACHABLE + 'garbled', TARGET_UNREACHABLE + 'garbled'],
  ];
  for (const [given, want] of cases) assert.equal(targetFailureText(given), want);
  assert.equal(TARGET_UNREACHABLE, 'target size unreachable: ');
});

test('records keep a valid quality and target, and older records load unchanged', () => {
  const base = { id: 'a', name: 'a.webp', orig: 2048, opt: 1024, ratio: 50, w: 10, h: 10, ts: 1 };
  const good = [base, { ...base, quality: 74, target: 204800 }, { ...base, quality: 1 }, { ...base, quality: 100 }];
  assert.deepEqual(parseHistory(JSON.stringify(good)), good);
  const bad = [{ ...base, quality: 0 }, { ...base, quality: 74.5 }, { ...base, quality: '74' }, { ...base, target: 0 },
    { ...base, target: -5 }];
  assert.deepEqual(parseHistory(JSON.stringify(bad)), []);
});

test('an animation is tagged by its record', () => {
  const base = { id: 'a', name: 'a.webp', orig: 2048, opt: 1024, ratio: 50, w: 10, h: 10, ts: 1 };
  const cases = [
    [base, null],
    [{ ...base, frames: 1, animated_source: false }, null],
    [{ ...base, frames: 1, animated_source: true }, { text: '动图 · 仅第一帧', title: '勾选“保留动画”可保留整段动画' }],
    [{ ...base, animated_source: true }, { text: '动图 · 仅第一帧', title: '勾选“保留动画”可保留整段动画' }],
    [{ ...base, frames: 24, animated_source: true }, { text: '动图 · 24 帧', title: '' }],
  ];
  for (const [rec, want] of cases) {
    assert.deepEqual(animationTag(rec), want, JSON.stringify(rec));
    assert.deepEqual(parseHistory(JSON.stringify([rec])), [rec]);
  }
  for (const bad of [{ ...base, frames: 0 }, { ...base, frames: 2.5 }, { ...base, animated_source: 'yes' }]) {
    assert.deepEqual(parseHistory(JSON.stringify([bad])), [], JSON.stringify(bad));
  }
  for (const [stored, want] of [[null, '0'], ['1', '1'], ['0', '0'], ['true', '0'], ['', '0']]) {
    assert.equal(switchChoice(stored), want, String(stored));
  }
  assert.ok(STORED.some((s) => s.id === 'keepAnimation' && s.key === 'ox_keep_animation'));
});
