if (location.hash === '#state') {
  const cells = [...document.querySelectorAll('#matrix td[data-wins]')].map(td => ({
    row: +td.dataset.row, col: +td.dataset.col, wins: +td.dataset.wins, losses: +td.dataset.losses,
    ties: +td.dataset.ties, text: td.textContent, title: td.title, colour: getComputedStyle(td).backgroundColor}));
  const points = [...document.querySelectorAll('#plot circle')].map(c => ({
    member: +c.dataset.row, challenge: +c.dataset.challenge, rank: +c.dataset.rank,
    x: +c.getAttribute('cx'), y: +c.getAttribute('cy')}));
  const ranking = [...document.querySelectorAll('#ranking tr')].slice(1).map(
    tr => [...tr.children].map(td => td.textContent));
  const scripts = document.scripts.length, title = document.title;
  document.getElementById('state').textContent = JSON.stringify({cells, points, ranking, scripts, title});
}
