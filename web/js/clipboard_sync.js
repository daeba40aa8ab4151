// The clipboard shared with the host, both ways.
//
// This device to the host: what the person copied here goes to the host when they paste in the
// picture (Ctrl+V or Shift+Insert: the paste event's content, or the Async Clipboard API's when
// the browser fires none), when a paste reaches the page another way (a phone's paste into the
// typing field, a menu), and, where the browser lets the page read its clipboard without asking,
// when the page gets the focus back after a copy elsewhere. The keys of a paste wait until the
// host holds the content, and every record after them waits too, so nothing overtakes it.
//
// The host to this device: its clipboard notices on the control channel: a text (in the notice,
// or fetched when large), an image file (put on this clipboard as an image), or content that
// cannot come over (said so). The browser's clipboard takes content only while the page has the
// focus; what arrives meanwhile waits for it (outside a secure context, where there is no Async
// Clipboard API, for the next key or click, through the copy command).
//
// Two signatures keep either side from being sent back what it gave: `exchanged`, the content
// last moved either way, and `seen`, this clipboard's content when the page last looked.
import {
  contentOfItems, contentOfTransfer, contentSignature, emptyContent, isImageName, isPasteShortcut, textPayload,
} from './clipboard_content.js';
import {downloadHostFile, readHostText, writeHostFiles, writeHostText} from './host_clipboard.js';
import {keyRecord} from './input_records.js';

// The paste event follows its keys at once, in the same task, as their default action.
const kPasteEventWaitMs = 50;
// An image's upload may take a while; the keys go after this time whatever happened.
const kPasteHoldLimitMs = 10000;
// Larger images stay on the host, which takes no larger ones either.
const kMaxImageBytes = 0x2000000;

const kCtrlV = [keyRecord(true, 'ControlLeft'), keyRecord(true, 'KeyV'), keyRecord(false, 'KeyV'),
  keyRecord(false, 'ControlLeft')];

function hasAsyncClipboard() {
  return !!(window.isSecureContext && navigator.clipboard && navigator.clipboard.writeText);
}

// Images need ClipboardItem, which some browsers with the text functions lack.
function canWriteImages() {
  return hasAsyncClipboard() && !!navigator.clipboard.write && typeof ClipboardItem !== 'undefined';
}

async function readWithoutAsking() {
  if (!hasAsyncClipboard() || !navigator.clipboard.read || !navigator.permissions) return false;
  try {
    return (await navigator.permissions.query({name: 'clipboard-read'})).state === 'granted';
  } catch (error) {
    return false;  // a browser that knows no such permission
  }
}

async function readBrowserClipboard() { return contentOfItems(await navigator.clipboard.read()); }

async function writeBrowserClipboard(content) {
  if (!content.files.length) {
    await navigator.clipboard.writeText(content.text);
    return;
  }
  await navigator.clipboard.write([new ClipboardItem({[content.files[0].type]: content.files[0]})]);
}

// The copy command inside a key or click of the person's: the one way to write a clipboard
// outside a secure context.
function copyWithCommand(text) {
  const fill = (event) => {
    event.clipboardData.setData('text/plain', text);
    event.preventDefault();
  };
  document.addEventListener('copy', fill, true);
  try {
    return document.execCommand('copy');
  } catch (error) {
    return false;
  } finally {
    document.removeEventListener('copy', fill, true);
  }
}

// A host image as PNG, the one image type the Async Clipboard API writes.
async function asPng(blob) {
  if (blob.type === 'image/png') return blob;
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.getContext('2d').drawImage(bitmap, 0, 0);
  bitmap.close();
  return new Promise((resolve, reject) => canvas.toBlob((png) => (png ? resolve(png) : reject(
    new Error('The host’s image could not be converted.'))), 'image/png'));
}

// Events: 'error' (text), 'notice' (text: what the person should know about the host's clipboard).
export class ClipboardSync extends EventTarget {
  constructor(session, input) {
    super();
    this.session = session;
    this.input = input;
    this.exchanged = '';
    this.seen = null;  // null until the page first looks at this clipboard
    this.pendingForBrowser = null;
    this.pasteWaiter = null;
    window.addEventListener('keydown', (e) => this.onKeyDown(e), true);
    window.addEventListener('pointerdown', () => this.flushToBrowser(), true);
    document.addEventListener('paste', (e) => this.onPaste(e));
    window.addEventListener('focus', () => this.onFocus());
    document.addEventListener('visibilitychange', () => { if (!document.hidden) this.onFocus(); });
    session.addEventListener('state', (e) => { if (e.detail === 'connected') this.onFocus(); });
  }

  emit(type, detail) { this.dispatchEvent(new CustomEvent(type, {detail})); }

  onKeyDown(event) {
    // Some browsers write their clipboard only within a key or click of the person's.
    if (this.pendingForBrowser) this.flushToBrowser();
    if (!this.input.enabled || !isPasteShortcut(event) || !this.input.forPicture(event)) return;
    event.stopPropagation();  // its key goes below, once the host holds the content
    if (event.repeat) {
      event.preventDefault();
      return;
    }
    const code = event.code;
    const pasted = new Promise((resolve) => {
      const timer = setTimeout(() => { this.pasteWaiter = null; resolve(null); }, kPasteEventWaitMs);
      this.pasteWaiter = (content) => { clearTimeout(timer); resolve(content); };
    });
    const work = pasted.then(async (content) => {
      if (!content && hasAsyncClipboard() && navigator.clipboard.read) {
        content = await readBrowserClipboard().catch(() => null);
      }
      if (content) await this.sendToHost(content);
      return [keyRecord(true, code), keyRecord(false, code)];
    });
    this.session.holdSends(work, kPasteHoldLimitMs);
  }

  onPaste(event) {
    if (this.pasteWaiter) {
      event.preventDefault();
      const waiter = this.pasteWaiter;
      this.pasteWaiter = null;
      waiter(contentOfTransfer(event.clipboardData));
      return;
    }
    const target = event.target;
    const ours = target === this.input.video || target === document.body || !!target.closest?.('[data-keeps-keys]');
    if (!this.input.enabled || !ours) return;
    event.preventDefault();
    const content = contentOfTransfer(event.clipboardData);
    // A paste that came another way than the picture's keys pastes on the host too.
    this.session.holdSends(this.sendToHost(content).then(() => kCtrlV), kPasteHoldLimitMs);
  }

  // The content to the host, unless it is what was last exchanged. Failures are reported, never
  // thrown: the keys of a paste still go, and the host pastes what it holds.
  async sendToHost(content) {
    try {
      const signature = await contentSignature(content);
      this.seen = signature;
      if (!signature || signature === this.exchanged) return;
      if (content.files.length) {
        await writeHostFiles(content.files);
      } else {
        await writeHostText(textPayload(content));
      }
      this.exchanged = signature;
      this.pendingForBrowser = null;  // this device's newer copy wins over what the host offered meanwhile
    } catch (error) {
      this.emit('error', error.message);
    }
  }

  // Back to the page: a copy made here meanwhile goes to the host; else what the host offered
  // meanwhile comes here.
  async onFocus() {
    if (!this.session.channelOpen || document.hidden) return;
    if (await readWithoutAsking()) {
      const content = await readBrowserClipboard().catch(() => null);
      if (content) {
        const signature = await contentSignature(content);
        const first = this.seen === null;
        const changed = signature !== this.seen;
        this.seen = signature;
        // The first look only learns what is there: content copied before the session is sent
        // when the person pastes it, not on its own over the host's clipboard.
        if (!first && changed && signature) {
          await this.sendToHost(content);
          return;
        }
      }
    }
    await this.flushToBrowser();
  }

  // A notice of the host's clipboard (the control message as an object).
  async onHostNotice(message) {
    try {
      if (message.type === 'clipboard-text') {
        const text = message.fetch === true ? await readHostText() : message.text;
        if (typeof text === 'string' && text) this.offerToBrowser({...emptyContent(), text});
      } else if (message.type === 'clipboard-file') {
        await this.offerHostFile(message);
      } else if (message.type === 'clipboard-rich') {
        // The host's newest content stays there: what this clipboard holds is older.
        this.pendingForBrowser = null;
        if (this.seen !== null) this.exchanged = this.seen;
        this.emit('notice', 'The host copied an image or formatted content; it can be pasted on the host.');
      }
    } catch (error) {
      this.emit('error', error.message);
    }
  }

  // A copied image file comes as an image; other files are the downloads' business.
  async offerHostFile(message) {
    const name = typeof message.name === 'string' ? message.name : '';
    if (!isImageName(name) || !canWriteImages() || !(message.size > 0 && message.size <= kMaxImageBytes)) return;
    const png = await asPng(await downloadHostFile(String(message.token || '')));
    this.offerToBrowser({...emptyContent(), files: [new File([png], 'image.png', {type: 'image/png'})]});
  }

  offerToBrowser(content) {
    this.pendingForBrowser = content;
    this.flushToBrowser();
  }

  async flushToBrowser() {
    const pending = this.pendingForBrowser;
    if (!pending || !document.hasFocus()) return;
    if (hasAsyncClipboard()) {
      try {
        await writeBrowserClipboard(pending);
      } catch (error) {
        return;  // not now (the focus went): the next focus tries again
      }
    } else if (pending.files.length || !copyWithCommand(pending.text)) {
      return;
    }
    if (this.pendingForBrowser === pending) this.pendingForBrowser = null;
    // The browser may store the content in its own way (an image re-encoded): its signature is
    // taken from what it holds now when the page may look.
    let signature = await contentSignature(pending);
    if (await readWithoutAsking()) {
      const stored = await readBrowserClipboard().catch(() => null);
      if (stored) signature = await contentSignature(stored);
    }
    this.exchanged = this.seen = signature;
  }
}
