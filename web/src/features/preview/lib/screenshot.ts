// A screenshot of the previewed page goes to the system clipboard as a PNG image.
// The image arrives as a data address; the page's policy allows no request for
// one, so its bytes are decoded here.

const PREFIX = /^data:(image\/[a-z0-9.+-]+);base64,/i;

/** The image bytes and type of a base64 data address, or null when it is not one. */
export function decodeDataUrl(url: string): { type: string; bytes: Uint8Array } | null {
  const m = PREFIX.exec(url);
  if (!m) return null;
  let binary: string;
  try {
    binary = atob(url.slice(m[0].length));
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return { type: m[1].toLowerCase(), bytes };
}

/**
 * Writes the image that `pending` yields to the clipboard. The write starts at once,
 * inside the click that asked for it, with the image still to come: the engine
 * allows clipboard writes only while the click's user activation lasts, and the
 * page takes longer than that to draw itself.
 */
export async function copyScreenshot(pending: Promise<string | null>): Promise<boolean> {
  const image = pending.then((data) => {
    const decoded = data ? decodeDataUrl(data) : null;
    if (!decoded) throw new Error('no image');
    return decoded;
  });
  try {
    const item = new ClipboardItem({
      'image/png': image.then(({ bytes, type }) => new Blob([bytes], { type })),
    });
    await navigator.clipboard.write([item]);
    return true;
  } catch {
    // An engine that wants the image in hand: once more with it.
    try {
      const { bytes, type } = await image;
      await navigator.clipboard.write([new ClipboardItem({ [type]: new Blob([bytes], { type }) })]);
      return true;
    } catch {
      return false;
    }
  }
}
