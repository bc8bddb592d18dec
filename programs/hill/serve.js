// The hill server's pages: the submission form (posts JSON and follows the
// submission until it is played), the author's forms on a warrior's page
// (withdraw, show the source) and the standings page's refresh when a
// challenge ends. Every text from the server is put in as text, never as
// markup.
'use strict';

function show(box, state, lines) {
  box.hidden = false;
  box.className = 'status ' + state;
  box.textContent = '';
  for (const line of lines) {
    const p = document.createElement('p');
    if (line.href) {
      const a = document.createElement('a');
      a.href = line.href;
      a.textContent = line.text;
      p.appendChild(a);
    } else {
      p.textContent = line;
    }
    box.appendChild(p);
  }
}

async function send(method, url, body) {
  const r = await fetch(url, {method, headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)});
  let reply = {};
  try { reply = await r.json(); } catch (e) { reply = {error: r.status + ' ' + r.statusText}; }
  return {status: r.status, reply};
}

async function follow(box, id) {
  for (;;) {
    const r = await fetch('/api/submissions/' + encodeURIComponent(id));
    const s = await r.json();
    if (s.state === 'waiting' || s.state === 'playing') {
      show(box, 'waiting', ['Submission ' + id + ': ' + s.state +
        (s.state === 'waiting' ? ' (' + s.ahead + ' ahead of it)' : '') + '.']);
      await new Promise(done => setTimeout(done, 500));
      continue;
    }
    if (s.state === 'refused') {
      show(box, 'refused', ['Submission ' + id + ' was refused: ' + s.message]);
      return;
    }
    const res = s.result;
    const lines = [s.trial ? 'Tried against hill ' + s.hill + ': it would rank ' + res.rank + ' of ' + res.of +
                             ' with a score of ' + res.score.toFixed(2) + '.'
                           : 'Challenge ' + res.challenge + ' on hill ' + s.hill + ': it ranks ' + res.rank + ' of ' +
                             res.of + ' with a score of ' + res.score.toFixed(2) + '; ' +
                             (res.entered ? 'it is on the hill.' : 'it did not enter the hill.')];
    if (res.pushed_off) lines.push('Pushed off: ' + res.pushed_off + '.');
    for (const a of res.against) {
      lines.push('against ' + a.name + ': ' + a.wins + ' won, ' + a.losses + ' lost, ' + a.ties + ' tied, score ' +
                 a.score.toFixed(2));
    }
    if (!s.trial) lines.push({href: '/hills/' + encodeURIComponent(s.hill), text: 'The standings of ' + s.hill});
    if (res.entered) lines.push({href: s.warrior, text: 'Its page'});
    show(box, 'done', lines);
    return;
  }
}

function submission_form(form) {
  const box = document.getElementById('status');
  form.addEventListener('submit', async event => {
    event.preventDefault();
    const f = new FormData(form);
    const body = {source: f.get('source'), author: f.get('author'), secret: f.get('secret'),
                  trial: f.get('trial') === 'on'};
    if (f.get('hill')) body.hill = f.get('hill');
    show(box, 'waiting', ['Sending...']);
    const {status, reply} = await send('POST', '/api/submissions', body);
    if (status !== 202) {
      show(box, 'refused', ['Not accepted: ' + (reply.error || status)]);
      return;
    }
    await follow(box, reply.id);
  });
}

function author_forms() {
  const box = document.getElementById('status');
  const withdraw = document.getElementById('withdraw');
  const reveal = document.getElementById('reveal');
  const credentials = form => {
    const f = new FormData(form);
    return {author: f.get('author'), secret: f.get('secret')};
  };
  if (withdraw) {
    withdraw.addEventListener('submit', async event => {
      event.preventDefault();
      const {status, reply} = await send('DELETE', withdraw.dataset.api, credentials(withdraw));
      if (status === 200) show(box, 'done', ['Withdrawn from the hill.']);
      else show(box, 'refused', ['Not withdrawn: ' + (reply.error || status)]);
    });
  }
  if (reveal) {
    reveal.addEventListener('submit', async event => {
      event.preventDefault();
      const {status, reply} = await send('POST', reveal.dataset.api, credentials(reveal));
      const pre = document.getElementById('source');
      if (status === 200) {
        pre.hidden = false;
        pre.textContent = reply.source;
        box.hidden = true;
      } else {
        show(box, 'refused', ['Not shown: ' + (reply.error || status)]);
      }
    });
  }
}

// The standings page reloads when the hill has a new challenge.
function refresh(hill, last) {
  setInterval(async () => {
    try {
      const r = await fetch('/api/hills/' + encodeURIComponent(hill));
      const h = await r.json();
      if (h.last_challenge !== last) location.reload();
    } catch (e) { /* the server is away for a moment: try again later */ }
  }, 2000);
}

document.addEventListener('DOMContentLoaded', () => {
  const form = document.getElementById('submit');
  if (form) submission_form(form);
  author_forms();
  const standings = document.getElementById('standings');
  if (standings) refresh(standings.dataset.hill, +standings.dataset.last);
});
