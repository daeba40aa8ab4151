// Glass-to-glass measurement (the viewer's "?bench" flag): a program on the host draws, in every
// frame, the current clock as a stripe of cells at the top-left of the screen; the probe reads each
// decoded frame, decodes the stripe and subtracts it from its own clock (host and browser share
// one clock when they run on one machine). A "flip" cell after the stripe turns white or black
// on each key the program receives, which times key-to-photon.
//
// The stripe: 40 cells of 16 x 16 screen pixels, white for 1: the clock in milliseconds modulo
// 2^32, most significant bit first, then the inverted byte sum of those four bytes as a check (so
// that a black screen reads as no stripe). The picture may be smaller than the screen: the probe
// scales its reading by `screenWidth`, the width of the screen the stripe is drawn on.

export const kCells = 40;
export const kCellSize = 16;
const kFlipCell = kCells + 1;
const kWidth = (kFlipCell + 1) * kCellSize;

export function stripeBits(ms) {
  const value = ms >>> 0;
  const bytes = [value >>> 24, (value >>> 16) & 255, (value >>> 8) & 255, value & 255];
  const check = ~(bytes[0] + bytes[1] + bytes[2] + bytes[3]) & 255;
  const bits = [];
  for (const byte of [...bytes, check]) for (let bit = 7; bit >= 0; --bit) bits.push((byte >> bit) & 1);
  return bits;
}

// Whether a cell is white at its centre, with cells of `cellSize` pixels in these pixels.
function cellIsWhite(rgba, rowBytes, cell, cellSize) {
  const x = Math.floor((cell + 0.5) * cellSize), y = Math.floor(cellSize / 2);
  const i = y * rowBytes + x * 4;
  return rgba[i] * 0.299 + rgba[i + 1] * 0.587 + rgba[i + 2] * 0.114 > 128;
}

// The clock of a stripe read from pixels (RGBA rows of `width` pixels, cells of `cellSize`);
// null when the check fails.
export function decodeStripe(rgba, width, cellSize = kCellSize) {
  const bytes = [0, 0, 0, 0, 0];
  for (let cell = 0; cell < kCells; ++cell) {
    bytes[cell >> 3] = (bytes[cell >> 3] << 1) | (cellIsWhite(rgba, width * 4, cell, cellSize) ? 1 : 0);
  }
  if ((~(bytes[0] + bytes[1] + bytes[2] + bytes[3]) & 255) !== bytes[4]) return null;
  return ((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]) >>> 0;
}

export class LatencyProbe {
  constructor(video) {
    this.video = video;
    this.canvas = document.createElement('canvas');
    this.canvas.width = kWidth;
    this.canvas.height = kCellSize;
    this.context = this.canvas.getContext('2d', {willReadFrequently: true});
    this.samples = [];  // {latencyMs, at}: one per decoded frame whose stripe was read
    this.screenWidth = null;  // null: the picture is the screen's own size
    this.flip = null;
    this.waiters = [];
    this.running = false;
  }

  start() {
    if (this.running || !this.video.requestVideoFrameCallback) return;
    this.running = true;
    const onFrame = () => {
      if (!this.running) return;
      this.read();
      this.video.requestVideoFrameCallback(onFrame);
    };
    this.video.requestVideoFrameCallback(onFrame);
  }

  stop() { this.running = false; }

  read() {
    // The stripe's corner of the picture, scaled back to screen pixels.
    const scale = this.screenWidth && this.video.videoWidth ? this.video.videoWidth / this.screenWidth : 1;
    this.context.drawImage(this.video, 0, 0, kWidth * scale, kCellSize * scale, 0, 0, kWidth, kCellSize);
    const pixels = this.context.getImageData(0, 0, kWidth, kCellSize).data;
    const now = Date.now();
    const drawn = decodeStripe(pixels, kWidth);
    if (drawn !== null) this.samples.push({latencyMs: ((now >>> 0) - drawn) | 0, at: now});
    const flip = cellIsWhite(pixels, kWidth * 4, kFlipCell, kCellSize);
    if (this.flip !== null && flip !== this.flip) {
      for (const resolve of this.waiters.splice(0)) resolve(performance.now());
    }
    this.flip = flip;
  }

  // Resolves with the time of the first decoded frame whose flip cell changed.
  nextFlip() { return new Promise((resolve) => this.waiters.push(resolve)); }

  // Percentiles of the samples so far (in milliseconds).
  summary() {
    const sorted = this.samples.map((s) => s.latencyMs).sort((a, b) => a - b);
    const at = (q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : null);
    return {count: sorted.length, median: at(0.5), p95: at(0.95), p99: at(0.99)};
  }
}
