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
  // How the page fits its window: its width, and its rows' tallest (a name
  // that wraps makes a tall row).
  const rows = [...document.querySelectorAll('#ranking tr, #matrix tr')].map(tr => tr.getBoundingClientRect().height);
  const fit = {page: document.documentElement.scrollWidth, window: innerWidth, tallest_row: Math.max(...rows),
               line: parseFloat(getComputedStyle(document.body).lineHeight) || 18};
  document.getElementById('state').textContent = JSON.stringify({cells, points, ranking, scripts, title, fit});
}
