export { EmptyState } from '@/features/project/components/EmptyState';
