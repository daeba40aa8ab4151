// What a clipboard holds as the page moves it between the browser and the host: text, HTML with
// its plain text, or files (an image comes as a file). A signature tells whether the content
// changed since the page last read or wrote it, so neither side is sent back what it just gave.

// The host keeps texts and HTML up to 2 MiB of UTF-8, the two together as well.
export const kMaxHostTextBytes = 0x200000;
// Files up to this size are told apart by their bytes (images from the Async Clipboard API have
// no stable name or date); larger ones by name, size and date.
const kHashedFileBytes = 0x2000000;
const kImageExtensions = new Set(['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp']);

export function emptyContent() { return {text: '', html: '', files: []}; }

export function isEmptyContent(content) {
  return !content || (!content.text && !content.html && !content.files.length);
}

export function utf8Length(text) { return new TextEncoder().encode(text).length; }

// The file names the host puts on its clipboard as images too.
export function isImageName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 && kImageExtensions.has(name.slice(dot + 1).toLowerCase());
}

// The body of POST "/api/clipboard" for text or HTML; HTML too large to go with its text goes as
// the text alone, which the host still takes. Null for files or nothing.
export function textPayload(content) {
  if (content.files.length || (!content.text && !content.html)) return null;
  if (content.html && utf8Length(content.html) + utf8Length(content.text) <= kMaxHostTextBytes) {
    return {html: content.html, text: content.text};
  }
  return {text: content.text};
}

// FNV-1a over the bytes: enough to tell two clipboard images apart, and cheap.
function fnv1a(bytes) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) hash = Math.imul(hash ^ bytes[i], 0x01000193) >>> 0;
  return hash.toString(16);
}

async function fileSignature(file) {
  if (file.size > kHashedFileBytes) return `${file.name}:${file.size}:${file.lastModified}`;
  return `${file.size}:${fnv1a(new Uint8Array(await file.arrayBuffer()))}`;
}

export async function contentSignature(content) {
  if (isEmptyContent(content)) return '';
  if (content.files.length) return `files ${(await Promise.all(content.files.map(fileSignature))).join(' ')}`;
  return `text ${content.html.length} ${content.html}\u0000${content.text}`;
}

// The content of a paste event: its files when it carries no text (copied files, a copied
// picture), else its text and HTML.
export function contentOfTransfer(data) {
  const content = emptyContent();
  if (!data) return content;
  content.text = data.getData('text/plain') || '';
  content.html = data.getData('text/html') || '';
  if (!content.text && data.files && data.files.length) content.files = [...data.files];
  return content;
}

// The content of the Async Clipboard API's items: an image without text becomes a file.
export async function contentOfItems(items) {
  const content = emptyContent();
  for (const item of items) {
    if (item.types.includes('text/plain')) content.text = await (await item.getType('text/plain')).text();
    if (item.types.includes('text/html')) content.html = await (await item.getType('text/html')).text();
    if (!content.text && item.types.includes('image/png')) {
      content.files = [new File([await item.getType('image/png')], 'image.png', {type: 'image/png'})];
    }
  }
  if (content.text) content.files = [];
  return content;
}

// The paste shortcuts of the host's own keyboard.
export function isPasteShortcut(event) {
  if (event.altKey || event.metaKey) return false;
  return (event.ctrlKey && !event.shiftKey && event.code === 'KeyV') ||
         (event.shiftKey && !event.ctrlKey && event.code === 'Insert');
}
