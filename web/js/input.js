// Keyboard, pointer, wheel and touch over the shown picture, sent as the host's input records.
// Pointer positions are fractions of the picture itself (the letterbox is left out); every held
// key and button is let go when the page loses focus, so nothing stays pressed on the host.
import {buttonRecord, keyRecord, moveRecord, wheelPixels, wheelRecord} from './input_records.js';
import {fittedPicture, pictureFraction} from './video_fit.js';

// Keys the page keeps for itself only when no modifier says otherwise.
const kBrowserShortcutCodes = new Set(['F5', 'F11', 'F12']);

export class InputController {
  constructor(video, session) {
    this.video = video;
    this.session = session;
    this.seq = 0;
    this.keysDown = new Set();
    this.buttonsDown = new Set();
    this.position = {x: 0.5, y: 0.5};
    this.enabled = false;
    this.listeners = [];
    this.listen(video, 'pointermove', (e) => this.onPointerMove(e));
    this.listen(video, 'pointerdown', (e) => this.onPointerButton(e, true));
    this.listen(video, 'pointerup', (e) => this.onPointerButton(e, false));
    this.listen(video, 'pointercancel', () => this.releaseAll());
    this.listen(video, 'wheel', (e) => this.onWheel(e), {passive: false});
    this.listen(video, 'contextmenu', (e) => e.preventDefault());
    this.listen(window, 'keydown', (e) => this.onKey(e, true));
    this.listen(window, 'keyup', (e) => this.onKey(e, false));
    this.listen(window, 'blur', () => this.releaseAll());
    this.listen(document, 'visibilitychange', () => { if (document.hidden) this.releaseAll(); });
  }

  listen(target, type, handler, options) {
    target.addEventListener(type, handler, options);
    this.listeners.push(() => target.removeEventListener(type, handler, options));
  }

  dispose() {
    this.releaseAll();
    for (const remove of this.listeners) remove();
    this.listeners = [];
  }

  picture() {
    return fittedPicture(this.video.getBoundingClientRect(), this.video.videoWidth, this.video.videoHeight);
  }

  // The pointer's fraction of the picture: under pointer lock the relative movement moves a
  // position of our own.
  locate(event) {
    if (document.pointerLockElement === this.video) {
      const picture = this.picture();
      this.position = {
        x: Math.min(1, Math.max(0, this.position.x + (event.movementX || 0) / Math.max(1, picture.width))),
        y: Math.min(1, Math.max(0, this.position.y + (event.movementY || 0) / Math.max(1, picture.height))),
      };
      return {...this.position, inside: true};
    }
    const at = pictureFraction(event.clientX, event.clientY, this.picture());
    if (at.inside) this.position = {x: at.x, y: at.y};
    return at;
  }

  nextSeq() {
    this.seq = (this.seq + 1) >>> 0;
    if (this.seq === 0) this.seq = 1;  // 0 means no sequence number
    return this.seq;
  }

  onPointerMove(event) {
    if (!this.enabled) return;
    const moves = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
    const last = moves.length ? moves[moves.length - 1] : event;
    const at = this.locate(last);
    if (!at.inside && !this.buttonsDown.size) return;
    this.session.sendMove(moveRecord(at.x, at.y, this.nextSeq()));
  }

  onPointerButton(event, down) {
    if (!this.enabled || event.button < 0 || event.button > 4) return;
    const at = this.locate(event);
    if (down && !at.inside) return;
    event.preventDefault();
    if (down) {
      this.video.focus({preventScroll: true});
      if (event.pointerType !== 'touch') this.video.setPointerCapture(event.pointerId);
      this.buttonsDown.add(event.button);
    } else if (!this.buttonsDown.delete(event.button)) {
      return;
    }
    this.session.send(buttonRecord(down, event.button, at.x, at.y, this.nextSeq()));
  }

  onWheel(event) {
    if (!this.enabled) return;
    event.preventDefault();
    const at = this.locate(event);
    const {dx, dy} = wheelPixels(event);
    this.session.send(wheelRecord(dx, dy, at.x, at.y, at.inside));
  }

  // Keys go to the host while the picture (or nothing else) has the focus, so the page's own
  // controls stay usable from the keyboard; a key let go elsewhere is still let go on the host.
  onKey(event, down) {
    if (!this.enabled || !event.code) return;
    if (!this.forPicture(event) && !(!down && this.keysDown.has(event.code))) return;
    const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
    if (kBrowserShortcutCodes.has(event.code) && plain && !navigator.keyboard?.lock) return;
    event.preventDefault();
    if (down) {
      this.keysDown.add(event.code);
    } else if (!this.keysDown.delete(event.code)) {
      return;
    }
    const record = keyRecord(down, event.code);
    if (record) this.session.send(record);
  }

  // A key for the host: the picture (or nothing else) has the focus, or the page shows it full
  // screen and the typing field does not keep the key.
  forPicture(event) {
    const inFullScreen = !!document.fullscreenElement && !event.target.closest?.('[data-keeps-keys]');
    return event.target === this.video || event.target === document.body || inFullScreen;
  }

  // Every held key and button up, as the host would otherwise keep them pressed.
  releaseAll() {
    for (const code of this.keysDown) {
      const record = keyRecord(false, code);
      if (record) this.session.send(record);
    }
    this.keysDown.clear();
    for (const button of this.buttonsDown) {
      this.session.send(buttonRecord(false, button, this.position.x, this.position.y, this.nextSeq()));
    }
    this.buttonsDown.clear();
  }

  // Text from the on-screen keyboard of a phone, typed as characters.
  typeText(text) {
    if (this.enabled && text) this.session.send(JSON.stringify({type: 'text', text}));
  }

  // One key pressed and let go, for the on-screen keyboard's editing keys.
  typeKey(code) {
    if (!this.enabled) return;
    this.session.send(keyRecord(true, code));
    this.session.send(keyRecord(false, code));
  }

  sendCtrlAltDel() {
    this.releaseAll();
    return this.session.send(JSON.stringify({type: 'sas'}));
  }
}
