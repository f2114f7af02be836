// Shooting details: whether a result keeps its source's camera and exposure
// tags (never the location, serial numbers or owner), and what a record says
// when they were asked for but could not be kept.

// What the host answers for a call that asked to keep them: kept, none in the
// source, or a source whose EXIF block could not be read.
export const DETAILS_WORDS = ['kept', 'none', 'broken'];

export const isDetailsWord = (v) => DETAILS_WORDS.includes(v);

// What the record says of its shooting details, with its tooltip, or null
// where there is nothing to say (not asked for, or kept).
export function detailsTag(rec) {
  if (rec.details === 'broken') {
    return { text: '未保留拍摄信息', title: '原图的 EXIF 信息已损坏，无法读取，因此未保留拍摄信息；图片已照常压缩' };
  }
  if (rec.details === 'none') return { text: '无拍摄信息', title: '原图不含拍摄信息（EXIF），没有可保留的内容' };
  return null;
}
