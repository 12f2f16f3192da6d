// The coordinator's answers to the applications this page sent: the receiver's 201 gives
// each a receipt, kept beside the saved application; the page asks the receiver after
// every receipt not yet answered when it opens and every ten minutes while it is open,
// keeps the answer with the application and shows it under it, the whole text a tap
// away. (Given to emcc with --pre-js before glue.js, which lists the applications.)
Module.appgenAnswers = (() => {
  const askEvery = 10 * 60 * 1000;
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const unknown = new Set();  // receipts the receiver does not hold: not asked again this visit

  // The receipt of a receiver's answer: 32 hex digits, or nothing.
  function receiptOf(response) {
    const receipt = (response.headers.get('Appgen-Receipt') || '').trim().toLowerCase();
    return /^[0-9a-f]{32}$/.test(receipt) ? receipt : '';
  }

  // "2026-12-14T10:02:00+01:00" as "14 Dec", the date the coordinator wrote.
  function shortDate(iso) {
    const parts = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso || '');
    return parts && months[Number(parts[2]) - 1] ? Number(parts[3]) + ' ' + months[Number(parts[2]) - 1] : iso || '';
  }

  // What the receiver's JSON says, kept only where it has the expected form.
  function answerIn(state) {
    const answered = state && state.answered;
    if (!answered || typeof answered !== 'object' || typeof answered.text !== 'string') return null;
    const text = (value) => (typeof value === 'string' ? value : '');
    return { date: text(answered.date), subject: text(answered.subject), text: answered.text,
             node: text(answered.node), nodelistLine: text(answered.nodelistLine) };
  }

  // The lines under a saved application: its answer, the whole text behind a tap.
  function describe(application) {
    const answer = application.answer;
    if (!answer) return [];
    const details = document.createElement('details');
    details.className = 'answer';
    const summary = document.createElement('summary');
    summary.textContent = 'Answered ' + shortDate(answer.date) + (answer.node ? ': accepted as ' + answer.node : '');
    const subject = document.createElement('p');
    subject.textContent = answer.subject;
    const text = document.createElement('pre');
    text.textContent = answer.text;
    details.append(summary, subject, text);
    return [details];
  }

  // Asks after each receipt of `applications()` not yet answered; `answered(receipt,
  // answer)` keeps what came back.
  async function askAll(address, applications, answered) {
    if (!address || !navigator.onLine) return;
    for (const application of applications()) {
      const receipt = application.receipt;
      if (typeof receipt !== 'string' || application.answer || unknown.has(receipt)) continue;
      try {
        const url = new URL(address, document.baseURI);
        url.searchParams.set('receipt', receipt);
        const response = await fetch(url, { cache: 'no-store', redirect: 'error' });
        if (response.status === 404) unknown.add(receipt);
        if (response.status === 429) return;  // asked too much: the next round tries again
        if (!response.ok) continue;
        const answer = answerIn(await response.json());
        if (answer) answered(receipt, answer);
      } catch (error) {
        // Offline or the receiver is away: asked again at the next round.
      }
    }
  }

  function start(address, applications, answered) {
    if (!address) return;
    const round = () => askAll(address, applications, answered);
    round();
    setInterval(round, askEvery);
    window.addEventListener('online', round);
  }

  return { receiptOf, describe, start };
})();
