// Started signed in: the label shows the shortened address at once.
async () => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  const label = document.getElementById('acct').textContent;
  check(label === '账户 · abcdefghi@ijk…', 'label: ' + label);
  return label;
}
