// The stats overlay: what the browser measures (frame rate, bitrate, round trip, decode time,
// jitter buffer, the candidate pair) and what the host's stats route says (encoder, network path).

function describePair(report, stats) {
  const local = stats.get(report.localCandidateId), remote = stats.get(report.remoteCandidateId);
  if (!local || !remote) return '';
  return `${local.candidateType}/${local.protocol} → ${remote.address || remote.ip}:${remote.port}`;
}

export class StatsOverlay {
  constructor(element, session) {
    this.element = element;
    this.session = session;
    this.previous = null;
    this.host = null;
    this.timer = 0;
    this.tick = 0;
    this.figures = {};
  }

  show(on) {
    this.element.hidden = !on;
    clearInterval(this.timer);
    this.timer = on ? setInterval(() => this.refresh(), 1000) : 0;
    if (on) this.refresh();
  }

  async refresh() {
    const pc = this.session.pc;
    if (!pc) {
      this.element.textContent = 'Not connected';
      return;
    }
    if (this.tick++ % 2 === 0) this.session.hostStats().then((s) => { this.host = s; }).catch(() => {});
    const stats = await pc.getStats();
    const f = {};
    stats.forEach((report) => {
      if (report.type === 'inbound-rtp' && report.kind === 'video') {
        f.fps = report.framesPerSecond || 0;
        f.size = report.frameWidth ? `${report.frameWidth}×${report.frameHeight}` : '';
        f.decodeMs = report.framesDecoded ? (report.totalDecodeTime / report.framesDecoded) * 1000 : 0;
        f.jitterMs = report.jitterBufferEmittedCount ? (report.jitterBufferDelay / report.jitterBufferEmittedCount) * 1000 : 0;
        f.codec = stats.get(report.codecId)?.mimeType || '';
        f.bytes = report.bytesReceived;
        f.at = report.timestamp;
        f.lost = report.packetsLost || 0;
      } else if (report.type === 'candidate-pair' && report.nominated && report.state === 'succeeded') {
        f.rttMs = (report.currentRoundTripTime || 0) * 1000;
        f.pair = describePair(report, stats);
      }
    });
    if (this.previous && f.bytes !== undefined && f.at > this.previous.at) {
      f.mbps = ((f.bytes - this.previous.bytes) * 8) / ((f.at - this.previous.at) * 1000);
    }
    this.previous = f.bytes !== undefined ? {bytes: f.bytes, at: f.at} : null;
    this.figures = f;
    const host = this.host || {};
    const lines = [
      `Video ${f.codec || '–'} ${f.size || ''} at ${(f.fps || 0).toFixed(0)} fps`,
      `Bitrate ${(f.mbps || 0).toFixed(2)} Mb/s, lost ${f.lost || 0} packets`,
      `Round trip ${(f.rttMs || 0).toFixed(1)} ms, decode ${(f.decodeMs || 0).toFixed(1)} ms, jitter buffer ${(f.jitterMs || 0).toFixed(1)} ms`,
      `Path ${host.networkPath || f.pair || '–'}`,
      `Host encoder ${host.encoderImplementation || '–'}${host.captureFps ? `, ${host.captureFps} fps` : ''}${host.error ? `: ${host.error}` : ''}`,
    ];
    this.element.textContent = lines.join('\n');
  }
}
