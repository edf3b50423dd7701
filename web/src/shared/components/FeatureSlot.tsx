import { paneOf, type PaneSlot } from '@/shared/lib/feature';

/** What the feature filling `slot` shows there; nothing while no feature does. */
export function FeatureSlot({ slot }: { slot: PaneSlot }) {
  const View = paneOf(slot);
  return View ? <View /> : null;
}
