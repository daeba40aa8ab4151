// What the user dropped or picked, as the list of entries the host receives one by one: every
// folder before what it holds, so that empty folders arrive too, and paths '/'-joined from the
// dropped item down ("Photos/2024/beach.jpg"). A lone file has no relative path.

// Files from a file picker: each one on its own.
export function entriesFromFiles(fileList) {
  return [...fileList].map((file) => ({name: file.name, relativePath: '', isDirectory: false, file}));
}

function readAllEntries(reader) {
  // readEntries hands out a directory in batches; an empty batch is the end.
  return new Promise((resolve, reject) => {
    const all = [];
    const next = () => reader.readEntries((batch) => {
      if (!batch.length) {
        resolve(all);
        return;
      }
      all.push(...batch);
      next();
    }, reject);
    next();
  });
}

function fileOf(fileEntry) {
  return new Promise((resolve, reject) => fileEntry.file(resolve, reject));
}

async function walk(entry, parentPath, out) {
  const path = parentPath ? `${parentPath}/${entry.name}` : entry.name;
  if (entry.isDirectory) {
    out.push({name: entry.name, relativePath: path, isDirectory: true, file: null});
    for (const child of await readAllEntries(entry.createReader())) await walk(child, path, out);
  } else if (entry.isFile) {
    const file = await fileOf(entry);
    out.push({name: file.name, relativePath: parentPath ? path : '', isDirectory: false, file});
  }
}

// The entries of a drop. Folders are walked through the entry API where the browser has it; the
// items must be read before the drop event returns, so the entries are taken synchronously first.
export async function entriesFromDataTransfer(dataTransfer) {
  const items = [...(dataTransfer.items || [])].filter((item) => item.kind === 'file');
  const roots = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  if (!roots.length || roots.some((root) => !root)) return entriesFromFiles(dataTransfer.files || []);
  const out = [];
  for (const root of roots) await walk(root, '', out);
  return out;
}

// The top-level names a list of upload replies created, in order: "T/Photos" for every entry of
// a folder dropped as T/Photos/..., "T/a.txt" for a file. `depth` segments make a top level.
export function topLevelPaths(replies, depth) {
  const seen = [];
  for (const reply of replies) {
    const top = String(reply.path || reply.name || '').split('/').slice(0, depth).join('/');
    if (top && !seen.includes(top)) seen.push(top);
  }
  return seen;
}
