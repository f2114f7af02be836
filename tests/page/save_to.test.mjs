import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CHOOSE, saveToOptions, saveToValue, savedTitle } from '../../ui/save_to.js';

const labels = (choice) => saveToOptions(choice).map((o) => o.value + ':' + o.label).join(',');

test('the "保存到" options show the chosen folder by its name, and the chooser last', () => {
  const cases = [
    [{ mode: 'manual', folder: null }, 'manual:手动下载,beside:原图旁边,choose:选择文件夹…', 'manual'],
    [{ mode: 'folder', folder: '导出' }, 'manual:手动下载,beside:原图旁边,folder:导出,choose:选择文件夹…', 'folder'],
    [{ mode: 'beside', folder: 'out' }, 'manual:手动下载,beside:原图旁边,folder:out,choose:选择文件夹…', 'beside'],
    // Anything the page cannot show as one of its options reads as manual.
    [{ mode: 'folder', folder: '' }, 'manual:手动下载,beside:原图旁边,choose:选择文件夹…', 'manual'],
    [{ mode: CHOOSE, folder: 'x' }, 'manual:手动下载,beside:原图旁边,folder:x,choose:选择文件夹…', 'manual'],
    [{ mode: 'elsewhere', folder: 5 }, 'manual:手动下载,beside:原图旁边,choose:选择文件夹…', 'manual'],
    [null, 'manual:手动下载,beside:原图旁边,choose:选择文件夹…', 'manual'],
  ];
  for (const [choice, options, value] of cases) {
    assert.equal(labels(choice), options, JSON.stringify(choice));
    assert.equal(saveToValue(choice), value, JSON.stringify(choice));
  }
  assert.equal(savedTitle('a (1).webp', '2024'), '已保存为 a (1).webp（2024）');
});
