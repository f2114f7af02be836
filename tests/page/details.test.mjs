import { test } from 'node:test';
import assert from 'node:assert/strict';
// The shooting-details choice and what a record says of it, imported as the page imports them.
import { detailsTag } from '../../ui/details.js';
import { parseHistory } from '../../ui/history.js';
import { STORED } from '../../ui/settings.js';

const base = { id: 'a', name: 'a.webp', orig: 2048, opt: 1024, ratio: 50, w: 10, h: 10, ts: 1 };

test('a record says when the shooting details asked for were left out, and why', () => {
  const cases = [
    [base, null],
    [{ ...base, details: 'kept' }, null],
    [{ ...base, details: 'none' }, { text: '无拍摄信息', title: '原图不含拍摄信息（EXIF），没有可保留的内容' }],
    [{ ...base, details: 'broken' },
      { text: '未保留拍摄信息', title: '原图的 EXIF 信息已损坏，无法读取，因此未保留拍摄信息；图片已照常压缩' }],
  ];
  for (const [rec, want] of cases) {
    assert.deepEqual(detailsTag(rec), want, JSON.stringify(rec));
    // Kept as it is across a restart.
    assert.deepEqual(parseHistory(JSON.stringify([rec])), [rec]);
  }
});

test('a stored record with an unknown details word is skipped, the others load', () => {
  const bad = ['lost', '', 1, true, null, ['kept']].map((details) => ({ ...base, details }));
  assert.deepEqual(parseHistory(JSON.stringify([...bad, { ...base, id: 'b', details: 'broken' }])),
    [{ ...base, id: 'b', details: 'broken' }]);
});

test('the choice is remembered under its own key, stripping everything unless "1" is stored', () => {
  const entry = STORED.find((s) => s.id === 'metadata');
  assert.equal(entry.key, 'ox_keep_details');
  for (const [stored, want] of [[null, '0'], ['0', '0'], ['1', '1'], ['true', '0'], ['keep', '0'], [' 1', '0']]) {
    assert.equal(entry.choice(stored), want, String(stored));
  }
});
