import { Avatar as AvatarPrimitive } from 'radix-ui';
import * as React from 'react';

import { cn } from '@/shared/lib/utils';

type AvatarSize = 'default' | 'sm' | 'lg';
const sizeClass: Record<AvatarSize, string> = { default: 'size-8', sm: 'size-6', lg: 'size-10' };
const badgeClass: Record<AvatarSize, string> = { default: 'size-2.5', sm: 'size-2', lg: 'size-3' };

export function Avatar({
  className,
  size = 'default',
  ...props
}: React.ComponentProps<typeof AvatarPrimitive.Root> & { size?: AvatarSize }) {
  return (
    <AvatarPrimitive.Root
      data-slot="avatar"
      data-size={size}
      className={cn('relative flex shrink-0 overflow-hidden rounded-full', sizeClass[size], className)}
      {...props}
    />
  );
}

export function AvatarImage({ className, ...props }: React.ComponentProps<typeof AvatarPrimitive.Image>) {
  return (
    <AvatarPrimitive.Image
      data-slot="avatar-image"
      className={cn('aspect-square size-full object-cover', className)}
      {...props}
    />
  );
}

export function AvatarFallback({ className, ...props }: React.ComponentProps<typeof AvatarPrimitive.Fallback>) {
  return (
    <AvatarPrimitive.Fallback
      data-slot="avatar-fallback"
      className={cn('flex size-full items-center justify-center rounded-full bg-muted', className)}
      {...props}
    />
  );
}

export function AvatarBadge({
  className,
  size = 'default',
  ...props
}: React.ComponentProps<'span'> & { size?: AvatarSize }) {
  return (
    <span
      data-slot="avatar-badge"
      className={cn(
        'absolute right-0 bottom-0 rounded-full bg-tv-accent ring-2 ring-background',
        badgeClass[size],
        className,
      )}
      {...props}
    />
  );
}

export function AvatarGroup({ className, ...props }: React.ComponentProps<'div'>) {
  return (
    <div data-slot="avatar-group" className={cn('flex -space-x-2 *:ring-2 *:ring-background', className)} {...props} />
  );
}

export function AvatarGroupCount({
  className,
  size = 'default',
  ...props
}: React.ComponentProps<'div'> & { size?: AvatarSize }) {
  return (
    <div
      data-slot="avatar-group-count"
      className={cn('flex items-center justify-center rounded-full bg-muted text-xs', sizeClass[size], className)}
      {...props}
    />
  );
}
