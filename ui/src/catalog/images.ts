import { ART_NAMES } from './demoCatalog';

/** The picture shown when a mod has none or its picture does not load. */
export const FALLBACK_ART = '/art/vice-skyline.svg';

/** Where a catalogue picture is read from: "art:NAME" is our own bundled art; http(s) and data: stay. */
export function imageSource(url: string | null | undefined): string {
  if (!url) return FALLBACK_ART;
  if (url.startsWith('art:')) {
    const name = url.slice(4);
    return ART_NAMES.has(name) ? `/art/${name}.svg` : FALLBACK_ART;
  }
  if (/^(https?:|data:image\/)/i.test(url)) return url;
  return FALLBACK_ART;
}
