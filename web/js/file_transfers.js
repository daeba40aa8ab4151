// Files between the browser and the host: files and folders dropped on the picture go where the
// host says lies under the pointer (its desktop, an Explorer folder, Downloads, or an application,
// which gets them pasted through the host's clipboard); the file picker sends to Downloads; one
// transfer runs at a time with a progress bar and can be cancelled; files copied on the host are
// offered for download as the host announces them.
import {api} from './api.js';
import {DropTargetProbe, describeDropTarget} from './drop_target.js';
import {entriesFromDataTransfer, entriesFromFiles, topLevelPaths} from './dropped_items.js';
import {newTransferId, uploadEntry} from './upload_request.js';
import {pictureFraction} from './video_fit.js';

// The host keeps download tokens for its 8 most recent copied files.
const kOfferedDownloads = 8;

const kDestinationLabels = {downloads: 'Downloads', desktop: 'the desktop'};

export function formatSize(bytes) {
  if (!(bytes >= 0)) return '';
  const units = ['bytes', 'KB', 'MB', 'GB', 'TB'];
  let value = bytes, unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return unit === 0 ? `${bytes} bytes` : `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

function hasFiles(event) {
  return !!event.dataTransfer && [...event.dataTransfer.types].includes('Files');
}

// elements: {stage, hint, picker, pick, panel, progress, text, cancel, downloads}; say(text, isError).
export class FileTransfers {
  constructor(elements, session, input, say) {
    this.el = elements;
    this.session = session;
    this.input = input;
    this.say = say;
    this.probe = new DropTargetProbe();
    this.running = null;  // the AbortController of the transfer under way
    this.lastResult = null;  // what the last transfer did, for the person debugging (and the tests)
    const stage = elements.stage;
    stage.addEventListener('dragenter', (e) => this.onDrag(e));
    stage.addEventListener('dragover', (e) => this.onDrag(e));
    stage.addEventListener('dragleave', (e) => { if (!stage.contains(e.relatedTarget)) this.showHint(''); });
    stage.addEventListener('drop', (e) => this.onDrop(e));
    elements.pick.addEventListener('click', () => elements.picker.click());
    elements.picker.addEventListener('change', () => this.onPicked());
    elements.cancel.addEventListener('click', () => { if (this.running) this.running.abort(); });
  }

  get connected() { return !!this.session.sessionId && this.input.enabled; }

  displayId() { return this.session.settings ? this.session.settings.displayId : ''; }

  // The drop point as fractions of the picture (clamped over the letterbox).
  point(event) {
    const at = pictureFraction(event.clientX, event.clientY, this.input.picture());
    return {x: at.x, y: at.y};
  }

  showHint(text) {
    this.el.hint.textContent = text;
    this.el.hint.hidden = !text;
  }

  onDrag(event) {
    if (!hasFiles(event)) return;
    // Taken even when nothing can be sent: a file let go on the page must not replace it.
    event.preventDefault();
    if (!this.connected || this.running) {
      event.dataTransfer.dropEffect = 'none';
      this.showHint(this.running ? 'A transfer is already running.' : 'Connect to send files.');
      return;
    }
    event.dataTransfer.dropEffect = 'copy';
    const {x, y} = this.point(event);
    if (this.el.hint.hidden) this.showHint(describeDropTarget(this.probe.last));
    this.probe.follow(x, y, this.displayId(), (target) => {
      if (!this.el.hint.hidden) this.showHint(describeDropTarget(target));
    });
  }

  async onDrop(event) {
    if (!hasFiles(event)) return;
    event.preventDefault();
    this.showHint('');
    if (!this.connected || this.running) return;
    const {x, y} = this.point(event);
    // The items are only readable while the event is being handled: taken before any wait.
    const reading = entriesFromDataTransfer(event.dataTransfer);
    let entries, target;
    try {
      [entries, target] = await Promise.all([reading, this.probe.at(x, y, this.displayId())]);
    } catch (error) {
      this.fail('The dropped items could not be read.');
      return;
    }
    await this.sendDropped(entries, target, {x, y});
  }

  async onPicked() {
    const entries = entriesFromFiles(this.el.picker.files);
    this.el.picker.value = '';
    if (!entries.length) return;
    if (!this.connected) {
      this.say('Connect to send files.', true);
      return;
    }
    await this.send(entries, {destination: 'downloads', transferId: newTransferId()}, kDestinationLabels.downloads);
  }

  // A drop onto `target` at `point`: an application gets the items pasted from the host's
  // clipboard, every other target receives them as files.
  async sendDropped(entries, target, point) {
    if (!entries.length) return;
    const transferId = newTransferId();
    if (target.kind === 'app') {
      const replies = await this.send(entries, {destination: 'clipboard', transferId}, null);
      if (replies) await this.pasteInto(target, replies, point);
      return;
    }
    if (target.kind === 'folder' && target.path) {
      await this.send(entries, {destination: 'folder', destinationPath: target.path, transferId}, target.label);
    } else if (target.kind === 'desktop') {
      await this.send(entries, {destination: 'desktop', transferId}, kDestinationLabels.desktop);
    } else {
      await this.send(entries, {destination: 'downloads', transferId}, kDestinationLabels.downloads);
    }
  }

  // The uploaded items (each "T/name" in the host's clipboard folder) on the host's clipboard,
  // pasted with a click and Ctrl+V at the drop point.
  async pasteInto(target, replies, point) {
    try {
      const reply = await api('POST', '/api/clipboard', {
        files: topLevelPaths(replies, 2), paste: true, x: point.x, y: point.y, display: this.displayId(),
      });
      this.finish(reply.pasted ? `Pasted into ${target.label}.`
                               : `Copied to the host’s clipboard: paste it with ${target.pasteShortcut || 'Ctrl+V'}.`, replies);
    } catch (error) {
      this.fail(error.message);
    }
  }

  // Sends the entries one after another; the replies, or null when one failed or was cancelled
  // (what arrived before stays on the host, the unfinished file does not).
  async send(entries, where, doneLabel) {
    if (this.running) {
      this.say('A transfer is already running.', true);
      return null;
    }
    const controller = new AbortController();
    this.running = controller;
    const total = entries.reduce((sum, entry) => sum + (entry.file ? entry.file.size : 0), 0);
    let done = 0;
    const replies = [];
    this.showProgress(0, total, '');
    try {
      for (const [index, entry] of entries.entries()) {
        const label = `${entry.relativePath || entry.name} (${index + 1} of ${entries.length})`;
        this.showProgress(done, total, label);
        replies.push(await uploadEntry(entry, where, {
          signal: controller.signal,
          onProgress: (sent) => this.showProgress(done + sent, total, label),
        }));
        done += entry.file ? entry.file.size : 0;
      }
    } catch (error) {
      this.fail(error.message);
      return null;
    } finally {
      this.running = null;
      this.el.panel.hidden = true;
    }
    if (doneLabel) {
      const created = topLevelPaths(replies, 1);
      const what = created.length === 1 ? created[0] : `${created.length} items`;
      this.finish(`Sent ${what} to ${doneLabel}.`, replies);
    }
    return replies;
  }

  showProgress(done, total, label) {
    this.el.panel.hidden = false;
    this.el.progress.max = Math.max(1, total);
    this.el.progress.value = Math.min(done, Math.max(1, total));
    const percent = total > 0 ? Math.floor((100 * done) / total) : 100;
    this.el.text.textContent = label ? `Sending ${label}: ${percent} % of ${formatSize(total)}` : 'Sending…';
  }

  finish(text, replies) {
    this.lastResult = {ok: true, text, replies};
    this.say(text);
  }

  fail(text) {
    this.lastResult = {ok: false, text};
    this.say(text, true);
  }

  // {"type":"clipboard-file", name, size, token}: the host copied a file; the newest first.
  offerDownload(notice) {
    if (typeof notice.token !== 'string' || !notice.token) return;
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = `/api/files/download?token=${encodeURIComponent(notice.token)}`;
    // A download, never a navigation: a file gone meanwhile must not take the viewer away. The
    // name comes from the host's Content-Disposition.
    link.download = '';
    link.textContent = `Download ${notice.name || 'file'}`;
    item.append(link, ` (${formatSize(Number(notice.size))}, copied on the host)`);
    const list = this.el.downloads;
    list.prepend(item);
    while (list.children.length > kOfferedDownloads) list.lastElementChild.remove();
    list.hidden = false;
  }
}
