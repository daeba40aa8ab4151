// One remote session: the peer connection with a receive-only video and audio transceiver, the
// "input" channel (reliable and ordered: keys, buttons, wheel, Ctrl+Alt+Del and the host's
// control messages) and the "mouse" channel (unordered, no retransmission: pointer moves, which
// carry sequence numbers), the offer through "/api/offer", the session routes, and reconnection
// with back-off when the transport fails.
import {api, HostError} from './api.js';
import {HeldRecords} from './held_records.js';

const kGatherLimitMs = 3000;
const kRetryDelaysMs = [1000, 2000, 4000, 8000, 15000];
const kDisconnectGraceMs = 4000;

export function canDecodeH264() {
  if (typeof RTCRtpReceiver === 'undefined' || !RTCRtpReceiver.getCapabilities) return false;
  const video = RTCRtpReceiver.getCapabilities('video');
  return !!video && video.codecs.some((codec) => codec.mimeType.toLowerCase() === 'video/h264');
}

function canDecodeH265() {
  const video = RTCRtpReceiver.getCapabilities('video');
  return !!video && video.codecs.some((codec) => codec.mimeType.toLowerCase() === 'video/h265');
}

function gatheringComplete(pc) {
  return new Promise((resolve) => {
    if (pc.iceGatheringState === 'complete') return resolve();
    const timer = setTimeout(resolve, kGatherLimitMs);
    pc.addEventListener('icegatheringstatechange', () => {
      if (pc.iceGatheringState === 'complete') {
        clearTimeout(timer);
        resolve();
      }
    });
  });
}

// Events: 'state' (text), 'track' (MediaStream), 'message' (text from the host), 'error' (text).
export class RemoteSession extends EventTarget {
  constructor() {
    super();
    this.pc = null;
    this.input = null;
    this.mouse = null;
    this.sessionId = '';
    this.stream = null;
    this.settings = null;
    this.audio = false;
    this.stopped = true;
    this.attempt = 0;
    this.retryTimer = 0;
    this.disconnectTimer = 0;
    this.held = new HeldRecords((record, isMove) => (isMove ? this.sendMoveNow(record) : this.sendNow(record)));
  }

  emit(type, detail) { this.dispatchEvent(new CustomEvent(type, {detail})); }

  // settings: {displayId, fps, maxBitrateMbps, showCursor, audio}
  async start(settings) {
    this.settings = {...settings};
    this.stopped = false;
    this.attempt = 0;
    await this.open();
  }

  async open() {
    this.teardown();
    if (!canDecodeH264()) {
      this.stopped = true;
      this.emit('error', 'This browser cannot decode H.264 video, which the host sends. Open the link in a current Chrome, Edge or Safari.');
      return;
    }
    this.emit('state', 'connecting');
    const pc = new RTCPeerConnection({iceServers: []});
    this.pc = pc;
    this.stream = new MediaStream();
    pc.addTransceiver('video', {direction: 'recvonly'});
    pc.addTransceiver('audio', {direction: 'recvonly'});
    this.input = pc.createDataChannel('input');
    this.input.binaryType = 'arraybuffer';
    this.mouse = pc.createDataChannel('mouse', {ordered: false, maxRetransmits: 0});
    this.input.onmessage = (event) => {
      if (typeof event.data === 'string') this.emit('message', event.data);
    };
    this.input.onopen = () => this.emit('state', this.describe());
    pc.ontrack = (event) => {
      this.stream.addTrack(event.track);
      this.emit('track', this.stream);
    };
    pc.onconnectionstatechange = () => this.onConnectionState(pc);
    try {
      await pc.setLocalDescription(await pc.createOffer());
      await gatheringComplete(pc);
      if (pc !== this.pc) return;
      const s = this.settings;
      const reply = await api('POST', '/api/offer', {
        sdp: pc.localDescription.sdp, displayID: s.displayId, fps: s.fps, maxBitrateMbps: s.maxBitrateMbps,
        showCursor: s.showCursor, audio: s.audio, codec: 'auto', preferredCodec: canDecodeH265() ? 'h265' : 'h264',
      });
      if (pc !== this.pc) {
        this.deleteSession(reply.sessionID);
        return;
      }
      this.sessionId = reply.sessionID;
      this.audio = s.audio;
      await pc.setRemoteDescription({type: 'answer', sdp: reply.sdp});
    } catch (error) {
      if (pc !== this.pc) return;
      const message = error instanceof HostError ? error.message : `Could not start the session: ${error.message}`;
      this.emit('error', message);
      // The host refused (a 4xx other than a lost session) or the link needs a passcode: retrying cannot help.
      if (error instanceof HostError && error.status >= 400 && error.status < 500 && error.status !== 404 && error.status !== 429) {
        this.stop();
        return;
      }
      this.scheduleRetry();
    }
  }

  describe() {
    if (!this.pc) return 'closed';
    return this.pc.connectionState === 'connected' ? 'connected' : 'connecting';
  }

  onConnectionState(pc) {
    if (pc !== this.pc) return;
    const state = pc.connectionState;
    clearTimeout(this.disconnectTimer);
    if (state === 'connected') {
      this.attempt = 0;
      this.emit('state', 'connected');
    } else if (state === 'failed' || state === 'closed') {
      this.scheduleRetry();
    } else if (state === 'disconnected') {
      this.emit('state', 'reconnecting');
      this.disconnectTimer = setTimeout(() => this.scheduleRetry(), kDisconnectGraceMs);
    }
  }

  scheduleRetry() {
    if (this.stopped || this.retryTimer) return;
    const delay = kRetryDelaysMs[Math.min(this.attempt, kRetryDelaysMs.length - 1)];
    this.attempt += 1;
    this.emit('state', 'reconnecting');
    this.teardown();
    this.retryTimer = setTimeout(() => {
      this.retryTimer = 0;
      if (!this.stopped) this.open();
    }, delay);
  }

  // Closes the transport and deletes the session on the host.
  teardown() {
    clearTimeout(this.disconnectTimer);
    if (this.pc) {
      const pc = this.pc;
      this.pc = null;
      pc.onconnectionstatechange = null;
      pc.close();
    }
    this.input = this.mouse = null;
    if (this.sessionId) {
      this.deleteSession(this.sessionId);
      this.sessionId = '';
    }
  }

  deleteSession(id, keepalive = false) {
    if (id) api('DELETE', `/api/sessions/${encodeURIComponent(id)}`, undefined, {keepalive}).catch(() => {});
  }

  stop() {
    this.stopped = true;
    clearTimeout(this.retryTimer);
    this.retryTimer = 0;
    this.teardown();
    this.emit('state', 'closed');
  }

  // The page goes away: the DELETE must outlive it.
  leave() {
    this.stopped = true;
    const id = this.sessionId;
    this.sessionId = '';
    this.deleteSession(id, true);
    this.teardown();
  }

  get channelOpen() { return !!this.input && this.input.readyState === 'open'; }

  // A record or text on the reliable channel; false when it cannot go now.
  send(data) {
    if (this.held.queue(data, false)) return this.channelOpen;
    return this.sendNow(data);
  }

  sendNow(data) {
    if (!this.channelOpen) return false;
    this.input.send(data);
    return true;
  }

  // Pointer moves on the unordered channel while it is open, else on the reliable one.
  sendMove(data) {
    if (this.held.queue(data, true)) return this.channelOpen;
    return this.sendMoveNow(data);
  }

  sendMoveNow(data) {
    if (this.mouse && this.mouse.readyState === 'open') {
      this.mouse.send(data);
      return true;
    }
    return this.sendNow(data);
  }

  // Every record waits behind `work` (a promise of the records that go first), at most limitMs.
  holdSends(work, limitMs) { this.held.hold(work, limitMs); }

  route(suffix) { return `/api/sessions/${encodeURIComponent(this.sessionId)}${suffix}`; }

  async updateStream(change) {
    if (!this.sessionId) return;
    const body = {};
    if (change.fps !== undefined) body.fps = change.fps;
    if (change.maxBitrateMbps !== undefined) {
      body.updateBitrate = true;
      body.maxBitrateMbps = change.maxBitrateMbps;
    }
    if (change.showCursor !== undefined) body.showCursor = change.showCursor;
    await api('POST', this.route('/stream'), body);
    Object.assign(this.settings, change);
  }

  async switchDisplay(displayId) {
    if (!this.sessionId) return;
    await api('POST', this.route('/display'), {displayId});
    this.settings.displayId = displayId;
  }

  // Sound switched on in a session opened without it: the same connection renegotiates.
  async enableAudio() {
    this.settings.audio = true;
    if (this.audio || !this.pc || !this.sessionId) return;
    const pc = this.pc;
    await pc.setLocalDescription(await pc.createOffer());
    const reply = await api('POST', this.route('/audio'), {sdp: pc.localDescription.sdp});
    if (pc !== this.pc) return;
    await pc.setRemoteDescription({type: 'answer', sdp: reply.sdp});
    this.audio = true;
  }

  async hostStats() {
    if (!this.sessionId) return null;
    return api('GET', this.route('/stats'));
  }
}
