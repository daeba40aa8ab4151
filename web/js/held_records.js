// Input records held back behind work that must reach the host first (a paste's content before
// its keys): while a hold lasts, records queue in order; when it ends, the records it produced go
// first, then the queued ones. A later hold queues behind an earlier one, and every hold ends
// after its limit even when its work never settles, so no key is held for good.
export class HeldRecords {
  // deliver(record, isMove) sends one record now.
  constructor(deliver) {
    this.deliver = deliver;
    this.holds = [];
  }

  get holding() { return this.holds.length > 0; }

  // work: a promise of the records that go before everything held behind it.
  hold(work, limitMs) {
    const hold = {first: null, queued: []};
    this.holds.push(hold);
    let timer = 0;
    const limit = new Promise((resolve) => { timer = setTimeout(() => resolve([]), limitMs); });
    Promise.race([Promise.resolve(work), limit]).catch(() => []).then((first) => {
      clearTimeout(timer);
      hold.first = Array.isArray(first) ? first : [];
      this.release();
    });
  }

  // A record sent while holding; false when there is no hold.
  queue(record, isMove) {
    if (!this.holding) return false;
    this.holds[this.holds.length - 1].queued.push([record, isMove]);
    return true;
  }

  release() {
    while (this.holds.length && this.holds[0].first) {
      const hold = this.holds.shift();
      for (const record of hold.first) this.deliver(record, false);
      for (const [record, isMove] of hold.queued) this.deliver(record, isMove);
    }
  }
}
