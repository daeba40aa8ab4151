// What lies under the pointer on the host's desktop while files are dragged over the picture:
// the host answers {kind, label, path} for a point given as fractions of the display, and grants
// an Explorer folder under it as an upload destination.
import {api} from './api.js';

// While dragging, at most one question in flight and one every so often: dragover fires at the
// pointer's rate.
const kProbeIntervalMs = 150;

export const kDownloadsTarget = {kind: 'downloads', label: 'Downloads'};

export function dropTargetQuery(x, y, displayId) {
  const query = new URLSearchParams({x: String(x), y: String(y), display: displayId || ''});
  return `/api/drop-target?${query}`;
}

// What a drop onto the target does, in the viewer's words.
export function describeDropTarget(target) {
  switch (target.kind) {
    case 'desktop': return 'Drop to copy onto the host’s desktop';
    case 'folder': return `Drop to copy into ${target.label}`;
    case 'app': return `Drop to paste into ${target.label}`;
    default: return 'Drop to copy into Downloads on the host';
  }
}

export class DropTargetProbe {
  constructor() {
    this.last = kDownloadsTarget;
    this.asking = false;
    this.askedAt = 0;
    this.pending = null;
  }

  // The target at the point, asked now (for the drop itself); Downloads when the host cannot say.
  async at(x, y, displayId) {
    try {
      this.last = await api('GET', dropTargetQuery(x, y, displayId));
    } catch (error) {
      this.last = kDownloadsTarget;
    }
    return this.last;
  }

  // While dragging: the newest point is asked when the previous answer is in and the interval has
  // passed; `onTarget` hears each answer.
  follow(x, y, displayId, onTarget) {
    this.pending = {x, y, displayId};
    if (this.asking || performance.now() - this.askedAt < kProbeIntervalMs) return;
    const point = this.pending;
    this.pending = null;
    this.asking = true;
    this.askedAt = performance.now();
    this.at(point.x, point.y, point.displayId).then((target) => {
      this.asking = false;
      onTarget(target);
    });
  }
}
